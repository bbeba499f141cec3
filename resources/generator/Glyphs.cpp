// The line drawings behind the theme icons, in a 24 by 24 box. FG is the theme's
// ink, AC its accent, BG the colour behind the ink, SW the stroke width; the
// theme images fill them in (ThemeImages.cpp).
#include "Glyphs.h"

#include <QHash>

namespace gen {

namespace {

// Keeps the icon drawings in one hash from name to SVG text, and answers either the drawing for a
// name or the sorted list of names. The texts are not finished documents: they hold shapes only,
// with marks such as AC where a colour belongs, and these have to be replaced before rendering.
// Both public functions reach the hash through this accessor. It builds the hash on the first call
// and returns the same read-only object from then on, so no set-up is needed and calls may come in
// any order.
const QHash<QString, const char*>& table()
{
    // A function-local static is initialised once, even if several threads make the first call
    // together, and since it is const it can then be read without a lock. The values are bare
    // pointers to string literals, which last as long as the program, so the hash owns no drawing
    // text. The ~ in the raw string delimiters is needed: share_camera_roll has a closing bracket
    // directly followed by a double quote after its rotate values, and that pair would end a
    // literal without a delimiter. Line breaks inside the literals fall between elements, where
    // SVG ignores them.
    static const QHash<QString, const char*> t = {
        // --- drawing tools ---
        {"brush", R"~(<path d="M20.5 3.5 L12 12"/><path d="M12.6 11.4 l1.6 1.6" stroke-width="3"/>
            <path d="M10.6 12.6 C7.6 12.2 5.6 14 5.4 16.6 C5.3 18 4.6 19.2 3 20 C6.5 21.2 10.5 20.6 12.2 18.4 C13.4 16.8 13 14.2 10.6 12.6 Z" fill="AC"/>)~"},
        {"eraser", R"~(<path d="M13.5 4 L20.5 11 L11.5 20 H7 L3.5 16.5 Z"/><path d="M9 8.5 L16 15.5"/>
            <path d="M9 8.5 L3.5 14 L3.5 16.5 L7 20 H11.5 L16 15.5 Z" fill="AC" stroke="none" opacity="0.85"/><path d="M13 20 H20.5"/>)~"},
        {"bucket", R"~(<path d="M4.5 10.5 L11 4 L19 12 L12.5 18.5 C11.5 19.5 10 19.5 9 18.5 L4.5 14 C3.5 13 3.5 11.5 4.5 10.5 Z"/>
            <path d="M4.8 12 H18.2" /><path d="M4.5 11.5 L12 19 L18.5 12.5 Z" fill="AC" stroke="none" opacity="0.8"/>
            <path d="M20 14 C21.2 15.8 21.8 17 21.8 18 A1.8 1.8 0 0 1 18.2 18 C18.2 17 18.8 15.8 20 14 Z" fill="AC"/><path d="M9 2.5 L11 4.5"/>)~"},
        {"smudge", R"~(<path d="M3 17 C6 13 8 19 11 15 C13 12.5 15 16 17 14" stroke="AC" stroke-width="2.6" opacity="0.9"/>
            <path d="M14 13 L14 5.5 A1.5 1.5 0 0 1 17 5.5 L17 11 L18.5 11.2 A1.5 1.5 0 0 1 20 12.8 L20 16 C20 19 18 21 15.5 21 C13.5 21 12.3 20 11.5 18.5 L10 15.5 A1.3 1.3 0 0 1 12.2 14.3 Z" fill="BG"/>)~"},
        {"blur", R"~(<path d="M12 3 C8.5 8 6 11 6 14.5 A6 6 0 0 0 18 14.5 C18 11 15.5 8 12 3 Z"/>
            <circle cx="10" cy="14" r="1.2" fill="AC" stroke="none"/><circle cx="13.5" cy="12" r="0.9" fill="AC" stroke="none"/>
            <circle cx="13" cy="16.5" r="1.5" fill="AC" stroke="none" opacity="0.7"/><circle cx="15.5" cy="14.8" r="0.7" fill="AC" stroke="none" opacity="0.6"/>)~"},
        {"dropper", R"~(<path d="M14.5 6.5 L17.5 9.5"/><path d="M15.8 4.2 A2.3 2.3 0 0 1 19.8 8.2 L17.5 9.5 L14.5 6.5 Z" fill="FG"/>
            <path d="M15.5 8.5 L7 17 L5 19.5 L4.5 19 L7 17" /><path d="M15.5 8.5 L8 16 L5.5 16.5 Z" fill="AC" stroke="none"/><path d="M15.5 8.5 L6.5 17.5 L4 20"/>)~"},
        {"scissors", R"~(<circle cx="6" cy="6.5" r="2.8"/><circle cx="6" cy="17.5" r="2.8"/>
            <path d="M8.2 8.2 L20 17.5"/><path d="M8.2 15.8 L20 6.5"/><circle cx="12.4" cy="12" r="0.9" fill="AC" stroke="none"/>)~"},
        {"soft", R"~(<circle cx="12" cy="12" r="8.5" stroke-dasharray="1.5 2.2" opacity="0.7"/><circle cx="12" cy="12" r="5.5" opacity="0.85"/>
            <circle cx="12" cy="12" r="3" fill="AC" stroke="none"/>)~"},
        {"spray", R"~(<rect x="4" y="9" width="8" height="12" rx="1.6"/><path d="M5.5 9 V6.5 H10.5 V9"/><path d="M7 6.5 V4.5 H9.5"/>
            <path d="M4 13 H12"/><circle cx="15" cy="5" r="0.9" fill="AC" stroke="none"/><circle cx="18" cy="3.8" r="0.8" fill="AC" stroke="none"/>
            <circle cx="17.5" cy="7" r="1" fill="AC" stroke="none"/><circle cx="20.5" cy="6" r="0.8" fill="AC" stroke="none"/>
            <circle cx="20" cy="9.2" r="0.9" fill="AC" stroke="none"/><circle cx="16" cy="9.5" r="0.7" fill="AC" stroke="none"/>)~"},
        {"clone_stamp", R"~(<path d="M9.5 3.5 H14.5 V7 C14.5 8.5 16 9 16 10.5 V12 H8 V10.5 C8 9 9.5 8.5 9.5 7 Z"/>
            <rect x="4.5" y="12" width="15" height="4" rx="1" fill="AC"/><path d="M6 19.5 H18"/>)~"},
        {"chalk", R"~(<path d="M5 15.5 L14.5 6 L18 9.5 L8.5 19 Z" fill="BG"/><path d="M12 8.5 L15.5 12"/>
            <path d="M3 21 C5 20.4 6 20 7 19" stroke="AC" stroke-dasharray="0.6 1.4"/><circle cx="18.5" cy="17" r="0.8" fill="AC" stroke="none"/>
            <circle cx="20.5" cy="19.5" r="0.6" fill="AC" stroke="none"/><circle cx="16" cy="20" r="0.7" fill="AC" stroke="none"/>)~"},
        {"recolor", R"~(<path d="M20.5 3.5 L13 11"/><path d="M11.5 12.2 C9 12 7.2 13.5 7 15.8 C6.9 17 6.3 18 5 18.6 C8 19.6 11.3 19 12.7 17.2 C13.7 15.9 13.4 13.6 11.5 12.2 Z" fill="AC"/>
            <circle cx="5.5" cy="6.5" r="2.5" fill="FG" stroke="none"/><path d="M8.5 6.5 H12 l-1.5 -1.5 M12 6.5 l-1.5 1.5"/>)~"},
        {"calligraphy_pen", R"~(<path d="M12 3 L17 9 L14.5 17 H9.5 L7 9 Z" fill="BG"/><path d="M12 3 V11.5"/><circle cx="12" cy="12.5" r="1.2" fill="AC" stroke="none"/>
            <path d="M9.5 17 H14.5 V20.5 H9.5 Z" fill="FG"/>)~"},
        // --- toolbar ---
        {"export", R"~(<path d="M8 9 H6 A1.5 1.5 0 0 0 4.5 10.5 V19 A1.5 1.5 0 0 0 6 20.5 H18 A1.5 1.5 0 0 0 19.5 19 V10.5 A1.5 1.5 0 0 0 18 9 H16"/>
            <path d="M12 14 V3" stroke="AC"/><path d="M8.5 6.5 L12 3 L15.5 6.5" stroke="AC"/>)~"},
        {"undo", R"~(<path d="M8.5 14.5 L4 10 L8.5 5.5"/><path d="M4.5 10 H14 A5.5 5.5 0 0 1 14 21 H9"/>)~"},
        {"redo", R"~(<path d="M15.5 14.5 L20 10 L15.5 5.5"/><path d="M19.5 10 H10 A5.5 5.5 0 0 0 10 21 H15"/>)~"},
        {"toolbox", R"~(<rect x="3" y="8" width="18" height="12" rx="1.5"/><path d="M9 8 V5.5 A1 1 0 0 1 10 4.5 H14 A1 1 0 0 1 15 5.5 V8"/>
            <path d="M3 13 H21"/><rect x="10.5" y="11.5" width="3" height="3" rx="0.6" fill="AC"/>)~"},
        {"settings", R"~(<g stroke-width="2.6"><path d="M12 2.8 V5.2 M12 18.8 V21.2 M2.8 12 H5.2 M18.8 12 H21.2 M5.5 5.5 L7.2 7.2 M16.8 16.8 L18.5 18.5 M5.5 18.5 L7.2 16.8 M16.8 7.2 L18.5 5.5"/></g>
            <circle cx="12" cy="12" r="6.2"/><circle cx="12" cy="12" r="2.4" fill="AC" stroke="none"/>)~"},
        {"frame", R"~(<rect x="3" y="3" width="18" height="18" rx="1"/><rect x="6.5" y="6.5" width="11" height="11"/>
            <path d="M3 3 L6.5 6.5 M21 3 L17.5 6.5 M3 21 L6.5 17.5 M21 21 L17.5 17.5"/><path d="M8 16 L11 12.5 L13 14.5 L14.5 13 L16 16 Z" fill="AC" stroke="none"/>)~"},
        {"text", R"~(<path d="M5 6.5 V4 H19 V6.5"/><path d="M12 4 V20"/><path d="M9 20 H15"/><path d="M16.5 14 H21 M18.75 11.75 V16.25" stroke="AC"/>)~"},
        {"stamp", R"~(<path d="M12 3 L14.4 8.6 L20.5 9.2 L15.9 13.2 L17.3 19.2 L12 16 L6.7 19.2 L8.1 13.2 L3.5 9.2 L9.6 8.6 Z" fill="AC"/>)~"},
        {"effects", R"~(<path d="M4 20 L15 9"/><path d="M14 7.5 L16.5 10" stroke-width="3"/>
            <path d="M18 2.5 L18.7 4.3 L20.5 5 L18.7 5.7 L18 7.5 L17.3 5.7 L15.5 5 L17.3 4.3 Z" fill="AC" stroke="none"/>
            <path d="M9 3 L9.5 4.5 L11 5 L9.5 5.5 L9 7 L8.5 5.5 L7 5 L8.5 4.5 Z" fill="AC" stroke="none"/>
            <path d="M19.5 12 L20 13.5 L21.5 14 L20 14.5 L19.5 16 L19 14.5 L17.5 14 L19 13.5 Z" fill="AC" stroke="none"/>)~"},
        {"shapes", R"~(<circle cx="8.5" cy="8.5" r="5"/><rect x="10.5" y="10.5" width="10" height="10" rx="0.8" fill="AC" opacity="0.9"/>
            <path d="M4 20.5 L7.5 14.5 L11 20.5 Z"/>)~"},
        {"toggle_panel", R"~(<rect x="3" y="4" width="18" height="16" rx="1.5"/><path d="M9 4 V20"/><path d="M15.5 9 L13 12 L15.5 15" stroke="AC"/>
            <path d="M5 8 H7 M5 11 H7 M5 14 H7"/>)~"},
        {"aspect_ratio", R"~(<rect x="3" y="5" width="18" height="14" rx="1.5"/><path d="M6.5 12 V8.5 H10" stroke="AC"/><path d="M17.5 12 V15.5 H14" stroke="AC"/>)~"},
        {"rotate", R"~(<path d="M4.5 12 A7.5 7.5 0 1 1 7 17.6"/><path d="M2.5 9.5 L4.5 12.5 L7.5 10.5"/><rect x="9.5" y="9.5" width="5" height="5" fill="AC" stroke="none"/>)~"},
        {"flip_horizontal", R"~(<path d="M12 3 V21" stroke-dasharray="2 2"/><path d="M9.5 6 L3.5 18 H9.5 Z"/><path d="M14.5 6 L20.5 18 H14.5 Z" fill="AC"/>)~"},
        {"flip_vertical", R"~(<path d="M3 12 H21" stroke-dasharray="2 2"/><path d="M6 9.5 L18 3.5 V9.5 Z"/><path d="M6 14.5 L18 20.5 V14.5 Z" fill="AC"/>)~"},
        {"colorwheel", R"~(<g stroke="none"><path d="M12 12 L12 3 A9 9 0 0 1 19.8 7.5 Z" fill="#e8413c"/><path d="M12 12 L19.8 7.5 A9 9 0 0 1 19.8 16.5 Z" fill="#f2a12e"/>
            <path d="M12 12 L19.8 16.5 A9 9 0 0 1 12 21 Z" fill="#f4dc3b"/><path d="M12 12 L12 21 A9 9 0 0 1 4.2 16.5 Z" fill="#4cb749"/>
            <path d="M12 12 L4.2 16.5 A9 9 0 0 1 4.2 7.5 Z" fill="#3b83d9"/><path d="M12 12 L4.2 7.5 A9 9 0 0 1 12 3 Z" fill="#9b4fd0"/></g>
            <circle cx="12" cy="12" r="9"/><circle cx="12" cy="12" r="3" fill="BG"/>)~"},
        {"crop", R"~(<path d="M6.5 2.5 V17.5 H21.5"/><path d="M2.5 6.5 H17.5 V21.5"/><path d="M9.5 9.5 H14.5 V14.5 H9.5 Z" fill="AC" stroke="none" opacity="0.8"/>)~"},
        {"transparent", R"~(<g stroke="none" fill="FG" opacity="0.9"><rect x="4" y="4" width="4" height="4"/><rect x="12" y="4" width="4" height="4"/>
            <rect x="8" y="8" width="4" height="4"/><rect x="16" y="8" width="4" height="4"/><rect x="4" y="12" width="4" height="4"/><rect x="12" y="12" width="4" height="4"/>
            <rect x="8" y="16" width="4" height="4"/><rect x="16" y="16" width="4" height="4"/></g><rect x="4" y="4" width="16" height="16"/>)~"},
        {"new_foreground", R"~(<path d="M4 14 L12 18 L20 14" opacity="0.6"/><path d="M12 4 L20 8 L12 12 L4 8 Z" fill="AC"/><path d="M18.5 15.5 V21.5 M15.5 18.5 H21.5" stroke-width="2.2"/>)~"},
        {"new_background", R"~(<path d="M12 4 L20 8 L12 12 L4 8 Z" opacity="0.6"/><path d="M4 12 L12 16 L20 12 L12 8" fill="none"/><path d="M4 12 L12 16 L20 12" stroke="AC" stroke-width="2.4"/>
            <path d="M18.5 15.5 V21.5 M15.5 18.5 H21.5" stroke-width="2.2"/>)~"},
        {"insert_foreground", R"~(<rect x="3" y="8" width="13" height="12" rx="1"/><path d="M5 18 L8.5 13.5 L11 16 L12.5 14.5 L14.5 18 Z" fill="AC" stroke="none"/>
            <path d="M14 10 L21 3 M21 3 H16.5 M21 3 V7.5"/>)~"},
        {"merge_foreground", R"~(<path d="M12 4 L20 8 L12 12 L4 8 Z" fill="AC"/><path d="M4 16 L12 20 L20 16"/><path d="M12 13.5 V19" stroke-dasharray="1.5 1.5"/>)~"},
        {"merge_background", R"~(<path d="M12 4 L20 8 L12 12 L4 8 Z"/><path d="M4 16 L12 20 L20 16" stroke="AC" stroke-width="2.4"/><path d="M12 13 V18 M9.8 15.8 L12 18 L14.2 15.8"/>)~"},
        {"mask_foreground", R"~(<circle cx="12" cy="12" r="8.5"/><path d="M12 3.5 A8.5 8.5 0 0 1 12 20.5 Z" fill="AC" stroke="none"/>)~"},
        {"clear", R"~(<path d="M4.5 6.5 H19.5"/><path d="M9.5 6.5 V4.5 H14.5 V6.5"/><path d="M6.5 6.5 L7.5 20.5 H16.5 L17.5 6.5"/><path d="M10 10 V17 M14 10 V17" stroke="AC"/>)~"},
        {"left_justify", R"~(<path d="M4 5.5 H20 M4 9.5 H14 M4 13.5 H20 M4 17.5 H12"/>)~"},
        {"center_justify", R"~(<path d="M4 5.5 H20 M7 9.5 H17 M4 13.5 H20 M8 17.5 H16"/>)~"},
        {"right_justify", R"~(<path d="M4 5.5 H20 M10 9.5 H20 M4 13.5 H20 M12 17.5 H20"/>)~"},
        {"full_justify", R"~(<path d="M4 5.5 H20 M4 9.5 H20 M4 13.5 H20 M4 17.5 H20"/>)~"},
        {"shape_arrow", R"~(<path d="M4 20 L18 6"/><path d="M10.5 5 H19 V13.5" stroke="AC"/>)~"},
        {"shape_circle", R"~(<circle cx="12" cy="12" r="8"/>)~"},
        {"shape_line", R"~(<path d="M4.5 19.5 L19.5 4.5"/><circle cx="4.5" cy="19.5" r="1.5" fill="AC" stroke="none"/><circle cx="19.5" cy="4.5" r="1.5" fill="AC" stroke="none"/>)~"},
        {"shape_polygon", R"~(<path d="M12 3.5 L20.5 9.7 L17.3 19.7 H6.7 L3.5 9.7 Z"/>)~"},
        {"shape_square", R"~(<rect x="4.5" y="4.5" width="15" height="15"/>)~"},
        {"shape_triangle", R"~(<path d="M12 4 L20.5 19.5 H3.5 Z"/>)~"},
        {"cancel_hud", R"~(<circle cx="12" cy="12" r="9"/><path d="M8.5 8.5 L15.5 15.5 M15.5 8.5 L8.5 15.5"/>)~"},
        {"resize_gesture", R"~(<path d="M5 19 L19 5"/><path d="M5 13 V19 H11"/><path d="M13 5 H19 V11"/>)~"},
        {"rotate_gesture", R"~(<path d="M19 12 A7 7 0 0 1 7 17"/><path d="M5 12 A7 7 0 0 1 17 7"/><path d="M14.5 4.5 L17.5 7 L14.5 9.5"/><path d="M9.5 14.5 L6.5 17 L9.5 19.5"/>)~"},
        {"layers", R"~(<path d="M4 15.5 L12 19.5 L20 15.5" opacity="0.7"/><path d="M4 11.5 L12 15.5 L20 11.5"/><path d="M12 3.5 L20 7.5 L12 11.5 L4 7.5 Z" fill="AC"/>)~"},
        {"legend", R"~(<rect x="3" y="4" width="18" height="16" rx="1.5"/><rect x="6" y="7.5" width="3" height="3" fill="AC" stroke="none"/><rect x="6" y="13.5" width="3" height="3" fill="FG" stroke="none"/>
            <path d="M11.5 9 H18 M11.5 15 H18"/>)~"},
        {"landscape", R"~(<rect x="2.5" y="5" width="19" height="14" rx="1.5"/><path d="M4.5 17 L9.5 10.5 L13 14.5 L15.5 12 L19.5 17 Z" fill="AC" stroke="none"/><circle cx="16" cy="8.5" r="1.5"/>)~"},
        {"share_copy", R"~(<rect x="8" y="8" width="12" height="13" rx="1.5" fill="BG"/><path d="M16 5 V4.5 A1.5 1.5 0 0 0 14.5 3 H5.5 A1.5 1.5 0 0 0 4 4.5 V14.5 A1.5 1.5 0 0 0 5.5 16 H8"/>
            <path d="M11 12.5 H17 M11 16 H15" stroke="AC"/>)~"},
        {"source_paste", R"~(<rect x="4.5" y="5" width="15" height="16.5" rx="1.5"/><rect x="8.5" y="3" width="7" height="4" rx="1" fill="BG"/><path d="M8 12 H16 M8 15.5 H14" stroke="AC"/>)~"},
        {"tutorials", R"~(<rect x="2.5" y="4.5" width="19" height="15" rx="2"/><path d="M10 9 L15.5 12 L10 15 Z" fill="AC"/>)~"},
        {"sketchbook", R"~(<path d="M5 4.5 A1.5 1.5 0 0 1 6.5 3 H19 V18 H6.5 A1.5 1.5 0 0 0 5 19.5 Z"/><path d="M5 19.5 A1.5 1.5 0 0 0 6.5 21 H19 V18"/>
            <path d="M9 7 H15" stroke="AC"/><path d="M8.5 14 C10 11 11.5 15 13 12 C14 10.5 15 12 15.5 12.5" stroke="AC"/>)~"},
        {"grid", R"~(<rect x="3.5" y="3.5" width="17" height="17"/><path d="M9.2 3.5 V20.5 M14.8 3.5 V20.5 M3.5 9.2 H20.5 M3.5 14.8 H20.5" opacity="0.8"/>)~"},
        {"radium", R"~(<circle cx="12" cy="12" r="3.2" fill="AC" stroke="none"/><circle cx="12" cy="12" r="6" opacity="0.6"/>
            <path d="M12 2 V4.5 M12 19.5 V22 M2 12 H4.5 M19.5 12 H22 M4.9 4.9 L6.6 6.6 M17.4 17.4 L19.1 19.1 M4.9 19.1 L6.6 17.4 M17.4 6.6 L19.1 4.9"/>)~"},
        {"draw_with_peers", R"~(<circle cx="7.5" cy="7.5" r="3"/><path d="M2.5 19 C2.5 14.5 4.5 12.5 7.5 12.5 C10.5 12.5 12.5 14.5 12.5 19"/>
            <circle cx="16.5" cy="7.5" r="3" fill="AC" stroke="none"/><path d="M13.5 13.2 C14.3 12.7 15.3 12.5 16.5 12.5 C19.5 12.5 21.5 14.5 21.5 19 H14.5" stroke="AC"/>)~"},
        {"crop_big", R"~(<path d="M6.5 2.5 V17.5 H21.5"/><path d="M2.5 6.5 H17.5 V21.5"/>)~"},
        {"icon_big_smile", R"~(<circle cx="12" cy="12" r="9"/><circle cx="9" cy="9.5" r="1.2" fill="FG" stroke="none"/><circle cx="15" cy="9.5" r="1.2" fill="FG" stroke="none"/>
            <path d="M7 13.5 H17 C16.5 16.5 14.5 18 12 18 C9.5 18 7.5 16.5 7 13.5 Z" fill="AC"/>)~"},
        {"icon_dropbox", R"~(<path d="M3 8 L12 4 L21 8 L12 12 Z"/><path d="M3 8 V16 L12 20 L21 16 V8"/><path d="M12 12 V20" stroke="AC"/>)~"},
        {"icon_facebook", R"~(<circle cx="9" cy="8" r="3.2"/><path d="M3 20 C3 15 5.5 13 9 13 C12.5 13 15 15 15 20 Z"/><path d="M17 8.5 V14.5 M14 11.5 H20" stroke="AC" stroke-width="2.2"/>)~"},
        {"icon_faq", R"~(<circle cx="12" cy="12" r="9"/><path d="M9.3 9.5 A2.8 2.8 0 1 1 13 12.2 C12.3 12.5 12 13 12 13.8 V14.5"/><circle cx="12" cy="17.3" r="1.1" fill="AC" stroke="none"/>)~"},
        {"icon_flickr", R"~(<rect x="6" y="3" width="15" height="12" rx="1.2" opacity="0.65"/><rect x="3" y="7" width="15" height="13" rx="1.2" fill="BG"/>
            <path d="M5 18 L9 13 L12 16 L13.5 14.5 L16 18 Z" fill="AC" stroke="none"/>)~"},
        {"icon_gift", R"~(<rect x="3.5" y="9" width="17" height="4" rx="0.8"/><path d="M5 13 V20.5 H19 V13"/><path d="M12 9 V20.5" stroke="AC"/>
            <path d="M12 9 C10 5 6.5 5 7 7.5 C7.3 9 12 9 12 9 C12 9 16.7 9 17 7.5 C17.5 5 14 5 12 9 Z" stroke="AC"/>)~"},
        {"icon_mail", R"~(<rect x="3" y="5.5" width="18" height="13" rx="1.5"/><path d="M3.5 6.5 L12 13 L20.5 6.5" stroke="AC"/>)~"},
        {"icon_settings", R"~(<g stroke-width="2.6"><path d="M12 2.8 V5.2 M12 18.8 V21.2 M2.8 12 H5.2 M18.8 12 H21.2 M5.5 5.5 L7.2 7.2 M16.8 16.8 L18.5 18.5 M5.5 18.5 L7.2 16.8 M16.8 7.2 L18.5 5.5"/></g>
            <circle cx="12" cy="12" r="6.2"/><circle cx="12" cy="12" r="2.4" fill="AC" stroke="none"/>)~"},
        {"icon_share", R"~(<path d="M8 9 H6 A1.5 1.5 0 0 0 4.5 10.5 V19 A1.5 1.5 0 0 0 6 20.5 H18 A1.5 1.5 0 0 0 19.5 19 V10.5 A1.5 1.5 0 0 0 18 9 H16"/>
            <path d="M12 14 V3" stroke="AC"/><path d="M8.5 6.5 L12 3 L15.5 6.5" stroke="AC"/>)~"},
        {"icon_tumblr", R"~(<path d="M6 3.5 H14 L18 7.5 V20.5 H6 Z"/><path d="M14 3.5 V7.5 H18"/><path d="M8.5 11 H15.5 M8.5 14 H15.5 M8.5 17 H13" stroke="AC"/>)~"},
        {"icon_twitter", R"~(<path d="M4 5 H20 A1 1 0 0 1 21 6 V15.5 A1 1 0 0 1 20 16.5 H11 L6.5 20 V16.5 H4 A1 1 0 0 1 3 15.5 V6 A1 1 0 0 1 4 5 Z"/>
            <path d="M7.5 9 H16.5 M7.5 12.5 H13.5" stroke="AC"/>)~"},
        {"icon_new", R"~(<path d="M6 3.5 H14 L18 7.5 V20.5 H6 Z"/><path d="M14 3.5 V7.5 H18"/><path d="M12 10.5 V17.5 M8.5 14 H15.5" stroke="AC" stroke-width="2.2"/>)~"},
        // --- share and source tiles (white on a coloured tile) ---
        {"share_airdrop", R"~(<path d="M7.8 16.2 A6 6 0 1 1 16.2 16.2"/><path d="M9.9 14 A3 3 0 1 1 14.1 14"/><circle cx="12" cy="11.8" r="1.1" fill="FG" stroke="none"/><path d="M12 14.5 L9.5 20 H14.5 Z" fill="FG"/>)~"},
        {"share_camera_roll", R"~(<g stroke="none" opacity="0.95"><ellipse cx="12" cy="6.5" rx="2.2" ry="3.5" fill="#f6c343"/><ellipse cx="12" cy="17.5" rx="2.2" ry="3.5" fill="#5aa8e8"/>
            <ellipse cx="6.5" cy="12" rx="3.5" ry="2.2" fill="#6cc46a"/><ellipse cx="17.5" cy="12" rx="3.5" ry="2.2" fill="#e8605a"/>
            <ellipse cx="8.1" cy="8.1" rx="2.2" ry="3.5" transform="rotate(-45 8.1 8.1)" fill="#9fd05a"/><ellipse cx="15.9" cy="15.9" rx="2.2" ry="3.5" transform="rotate(-45 15.9 15.9)" fill="#a071d8"/>
            <ellipse cx="15.9" cy="8.1" rx="2.2" ry="3.5" transform="rotate(45 15.9 8.1)" fill="#f28f3b"/><ellipse cx="8.1" cy="15.9" rx="2.2" ry="3.5" transform="rotate(45 8.1 15.9)" fill="#4cc3c0"/></g>)~"},
        {"share_dropbox", R"~(<path d="M3 8 L12 4 L21 8 L12 12 Z"/><path d="M3 8 V16 L12 20 L21 16 V8"/><path d="M12 12 V20"/>)~"},
        {"share_email", R"~(<rect x="3" y="5.5" width="18" height="13" rx="1.5"/><path d="M3.5 6.5 L12 13 L20.5 6.5"/>)~"},
        {"share_facebook", R"~(<circle cx="9" cy="8" r="3.2"/><path d="M3 20 C3 15 5.5 13 9 13 C12.5 13 15 15 15 20 Z"/><circle cx="16.5" cy="9" r="2.5"/><path d="M16 13.2 C19 13.2 21 15 21 19 H17"/>)~"},
        {"share_flickr", R"~(<rect x="6" y="3" width="15" height="12" rx="1.2" opacity="0.7"/><rect x="3" y="7" width="15" height="13" rx="1.2"/>
            <path d="M5 18 L9 13 L12 16 L13.5 14.5 L16 18 Z" fill="FG" stroke="none"/>)~"},
        {"share_instagram", R"~(<rect x="3.5" y="3.5" width="17" height="17" rx="4.5"/><circle cx="12" cy="12" r="4"/><circle cx="17" cy="7" r="1" fill="FG" stroke="none"/>)~"},
        {"share_print", R"~(<path d="M7 9 V3.5 H17 V9"/><rect x="3" y="9" width="18" height="8" rx="1.5"/><path d="M7 14 H17 V20.5 H7 Z" fill="AC"/><circle cx="17.5" cy="11.5" r="0.8" fill="FG" stroke="none"/>)~"},
        {"share_sina_weibo", R"~(<circle cx="12" cy="12" r="8.5"/><path d="M3.5 12 H20.5"/><path d="M12 3.5 C9 7 9 17 12 20.5 C15 17 15 7 12 3.5 Z"/>)~"},
        {"share_sketchbook", R"~(<path d="M5 4.5 A1.5 1.5 0 0 1 6.5 3 H19 V18 H6.5 A1.5 1.5 0 0 0 5 19.5 Z"/><path d="M5 19.5 A1.5 1.5 0 0 0 6.5 21 H19 V18"/>
            <path d="M8.5 14 C10 11 11.5 15 13 12 C14 10.5 15 12 15.5 12.5"/>)~"},
        {"share_tencent_weibo", R"~(<path d="M3 5 H15 V13 H8 L5 15.5 V13 H3 Z"/><path d="M17 9 H21 V17 H19 V19.5 L16 17 H9 V15"/>)~"},
        {"share_text_message", R"~(<path d="M12 4.5 C17 4.5 21 7.5 21 11.2 C21 15 17 18 12 18 C11 18 10.2 17.9 9.3 17.7 L5 20 L6 16.2 C4.2 15 3 13.2 3 11.2 C3 7.5 7 4.5 12 4.5 Z"/>
            <circle cx="8" cy="11.3" r="1.1" fill="FG" stroke="none"/><circle cx="12" cy="11.3" r="1.1" fill="FG" stroke="none"/><circle cx="16" cy="11.3" r="1.1" fill="FG" stroke="none"/>)~"},
        {"share_tumblr", R"~(<path d="M6 3.5 H14 L18 7.5 V20.5 H6 Z"/><path d="M14 3.5 V7.5 H18"/><path d="M8.5 11 H15.5 M8.5 14 H15.5 M8.5 17 H13"/>)~"},
        {"share_twitter", R"~(<path d="M4 5 H20 A1 1 0 0 1 21 6 V15.5 A1 1 0 0 1 20 16.5 H11 L6.5 20 V16.5 H4 A1 1 0 0 1 3 15.5 V6 A1 1 0 0 1 4 5 Z"/><path d="M7.5 9 H16.5 M7.5 12.5 H13.5"/>)~"},
        {"source_backgrounds", R"~(<rect x="7" y="3" width="14" height="11" rx="1" opacity="0.7"/><rect x="3" y="8" width="14" height="12" rx="1"/>
            <path d="M5 18 L8.5 13.5 L11 16 L12.5 14.5 L15 18 Z" fill="FG" stroke="none"/>)~"},
        {"source_bing", R"~(<circle cx="10.5" cy="10.5" r="6.5"/><path d="M15.3 15.3 L20.5 20.5" stroke-width="2.6"/><path d="M4 10.5 H17 M10.5 4 C8.5 6.5 8.5 14.5 10.5 17 C12.5 14.5 12.5 6.5 10.5 4" opacity="0.8"/>)~"},
        {"source_blank", R"~(<path d="M6 3.5 H14 L18 7.5 V20.5 H6 Z"/><path d="M14 3.5 V7.5 H18"/>)~"},
        {"source_camera", R"~(<path d="M3 8 A1.5 1.5 0 0 1 4.5 6.5 H7.5 L9 4.5 H15 L16.5 6.5 H19.5 A1.5 1.5 0 0 1 21 8 V18 A1.5 1.5 0 0 1 19.5 19.5 H4.5 A1.5 1.5 0 0 1 3 18 Z"/>
            <circle cx="12" cy="12.8" r="3.8"/>)~"},
        {"source_google", R"~(<circle cx="10.5" cy="10.5" r="6.5"/><path d="M15.3 15.3 L20.5 20.5" stroke-width="2.6"/><path d="M7.5 12.5 L9.5 9.5 L11 11.5 L12 10.5 L13.5 12.5 Z" fill="FG" stroke="none"/>)~"},
        {"source_transparent", R"~(<g stroke="none" fill="FG" opacity="0.85"><rect x="5" y="5" width="3.5" height="3.5"/><rect x="12" y="5" width="3.5" height="3.5"/>
            <rect x="8.5" y="8.5" width="3.5" height="3.5"/><rect x="15.5" y="8.5" width="3.5" height="3.5"/><rect x="5" y="12" width="3.5" height="3.5"/><rect x="12" y="12" width="3.5" height="3.5"/>
            <rect x="8.5" y="15.5" width="3.5" height="3.5"/><rect x="15.5" y="15.5" width="3.5" height="3.5"/></g><rect x="5" y="5" width="14" height="14"/>)~"},
        // --- editing ---
        {"change_background", R"~(<rect x="3" y="3" width="12" height="12" rx="1" fill="AC"/><rect x="9" y="9" width="12" height="12" rx="1" fill="BG"/>
            <path d="M17 3.5 A3.5 3.5 0 0 1 20.5 7 M19 5.5 L20.5 7 L22 5.5"/>)~"},
        {"blender", R"~(<circle cx="9" cy="12" r="6"/><circle cx="15" cy="12" r="6" fill="AC" opacity="0.6"/>)~"},
        {"resize", R"~(<rect x="7.5" y="7.5" width="9" height="9" fill="AC" stroke="none" opacity="0.8"/><path d="M3 8 V3 H8 M16 3 H21 V8 M21 16 V21 H16 M8 21 H3 V16"/>)~"},
        {"more_icon", R"~(<circle cx="5" cy="12" r="1.8" fill="FG" stroke="none"/><circle cx="12" cy="12" r="1.8" fill="FG" stroke="none"/><circle cx="19" cy="12" r="1.8" fill="FG" stroke="none"/>)~"},
        {"x_icon", R"~(<path d="M6 6 L18 18 M18 6 L6 18" stroke-width="2.4"/>)~"},
    };
    // The static lives until the program ends, so a reference suffices. A name entered twice
    // raises no error; the later entry replaces the earlier. Some drawings appear under two names,
    // such as settings and icon_settings, or export and icon_share, so a change meant for both
    // must be made twice. Others are mirrored by hand: redo is undo with each x turned into 24 -
    // x, so the arrow tip moves from 4 to 20 and the start of the arc from 14 to 10. The arc's
    // sweep flag changes from 1 to 0 as well, or it would bend the wrong way.
    return t;
}

} // namespace

// The result belongs to the program, must not be freed and stays valid; it is null for an unknown
// name, so test it before making a string of it. The caller also has to supply stroke and fill
// around the text: the paths of undo name neither, and by SVG's defaults they would be filled
// black with no outline. BG must match what lies behind the icon, since it covers instead of
// cutting out: in icon_flickr the front rectangle, filled with BG, hides part of the one drawn
// before it, and a wrong colour would show as a patch.
const char* glyph(const QString& name)
{
    // Held by reference so that the search and the end test below work on the same hash, without
    // copying it. If this is the first use of the table in the program, the call also pays for
    // building it.
    const auto& t = table();
    // One search serves both the test and the value, so the name is hashed once. The match is
    // exact and case-sensitive: "undo" is found, while "Undo" or "undo.png" gives the end
    // iterator, so callers must strip prefixes and extensions first. An empty name is looked up
    // like any other and finds nothing, as no entry has one.
    const auto it = t.constFind(name);
    // The end iterator must not be dereferenced, hence the test first. Dereferencing a QHash
    // iterator gives the value, here the pointer to the drawing, and not a pair of key and value
    // as the standard maps do. The text is returned as it stands in the table, marks included.
    // Colours written as hex numbers are no marks and stay the same under every theme: the six
    // sectors of colorwheel and the petals of share_camera_roll are drawn that way.
    return it == t.constEnd() ? nullptr : *it;
}

// Lists the names from all groups of the table together, toolbar drawings as well as share and
// source tiles, so a caller that wants one group has to filter, for example by the share_ prefix.
// Each name returned can be given to glyph and yields a drawing, since both functions read the
// same table and no entry holds a null pointer; a loop over this list needs no null test. A new
// table entry shows up here without further change.
QStringList glyphNames()
{
    // keys() makes a new list, so the sorting below leaves the shared table alone and the caller
    // may change what it gets. The order at this point is that of the hash's buckets, which has
    // nothing to do with the order in which the entries are written above.
    QStringList names = table().keys();
    // Qt seeds its string hash at random in each process, so without this step the order could
    // differ from run to run, and so could whatever is built by walking the list, which would go
    // against the generator's repeatable output. The comparison goes by character code, not by
    // language rules: the underscore, 95, comes before the lower-case letters, which start at 97.
    // So shape_triangle comes before shapes, and crop before crop_big, because a name precedes its
    // own extensions.
    names.sort();
    return names;
}

} // namespace gen
