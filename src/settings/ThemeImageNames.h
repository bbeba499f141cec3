/*
 * Maps an image id to a file name by position: the id is the index into one constant table that
 * all four themes share. The theme's folder and prefix are put in front of the entry, so id 1
 * under the dark theme becomes "images/theme/dark/theme_dark_brush.png". Because callers use plain
 * numbers, the order is fixed: an entry inserted or removed in the middle would shift every later
 * id to another picture. New names therefore belong at the end, after id 151.
 */
#pragma once
// The theme images by id: the file names under images/theme/<folder>/<prefix>.
// Shared by the theme functions and the resource generator that draws them.
#include <array>

namespace inkora {

// Has to equal the number of names below, and kThemeImageCount in Theme.h, a separate constant,
// has to be changed with it. Too many names for the count do not compile. Too few do compile: the
// remaining entries become null pointers, which would fail only when such an id is read. Adding
// one image thus means one name at the end, 153 in both constants, and a file for it in each of
// the four theme folders.
inline constexpr int kThemeImageNameCount = 152;

// Three names appear twice (55 and 56, 57 and 89, 58 and 107): those ids read
// the same file.
inline constexpr std::array<const char*, kThemeImageNameCount> kThemeImageNames = {
    "background.png", "brush.png", "eraser.png", "bucket.png", "smudge.png", "blur.png", "dropper.png",
    "brush_small.png", "eraser_small.png", "bucket_small.png", "smudge_small.png", "blur_small.png",
    "dropper_small.png", "export.png", "undo.png", "redo.png", "toolbox.png", "settings.png", "frame.png",
    "text.png", "stamp.png", "effects.png", "shapes.png", "toggle_panel.png", "aspect_ratio.png", "rotate.png",
    "flip_horizontal.png", "flip_vertical.png", "colorwheel.png", "crop.png", "transparent.png",
    "new_foreground.png", "new_background.png", "insert_foreground.png", "merge_foreground.png",
    "merge_background.png", "mask_foreground.png", "clear.png", "left_justify.png", "center_justify.png",
    "right_justify.png", "full_justify.png", "shape_arrow.png", "shape_circle.png", "shape_line.png",
    "shape_polygon.png", "shape_square.png", "shape_triangle.png", "cancel_hud.png", "resize_gesture.png",
    "rotate_gesture.png", "layers.png", "legend.png", "landscape.png", "scissors.png", "scissors_small.png",
    "scissors_small.png", "share_copy.png", "source_paste.png", "tutorials.png", "sketchbook.png", "grid.png",
    "soft.png", "soft_small.png", "spray.png", "spray_small.png", "clone_stamp.png", "clone_stamp_small.png",
    "radium.png", "draw_with_peers.png", "chalk.png", "chalk_small.png", "recolor.png", "recolor_small.png",
    "crop_big.png", "icon_big_smile.png", "icon_dropbox.png", "icon_facebook.png", "icon_faq.png",
    "icon_flickr.png", "icon_gift.png", "icon_mail.png", "icon_settings.png", "icon_share.png",
    "icon_tumblr.png", "icon_twitter.png", "icon_new.png", "share_airdrop.png", "share_camera_roll.png",
    "share_copy.png", "share_dropbox.png", "share_email.png", "share_facebook.png", "share_flickr.png",
    "share_instagram.png", "share_print.png", "share_sina_weibo.png", "share_sketchbook.png",
    "share_tencent_weibo.png", "share_text_message.png", "share_tumblr.png", "share_twitter.png",
    "source_backgrounds.png", "source_bing.png", "source_blank.png", "source_camera.png", "source_google.png",
    "source_paste.png", "source_transparent.png", "change_background.png", "blender.png", "resize.png",
    "more_icon.png", "x_icon.png", "slider_full.png", "slider_empty.png", "slider_button.png",
    "filter_amatorka.png", "filter_autoenhance.png", "filter_bandw.png", "filter_blur.png",
    "filter_brightness.png", "filter_bulge.png", "filter_color.png", "filter_contrast.png", "filter_edges.png",
    "filter_elegance.png", "filter_exposure.png", "filter_emboss.png", "filter_etikate.png", "filter_gamma.png",
    "filter_gray.png", "filter_hue.png", "filter_invert.png", "filter_oil.png", "filter_opacity.png",
    "filter_pixels.png", "filter_polkadot.png", "filter_posterize.png", "filter_rgb.png",
    "filter_saturation.png", "filter_sepia.png", "filter_sharpen.png", "filter_sketch.png", "filter_sphere.png",
    "filter_stretch.png", "filter_swirl.png", "filter_tint.png", "filter_toon.png", "filter_vignette.png",
    "calligraphy_pen.png", "calligraphy_pen_small.png",
};

} // namespace inkora
