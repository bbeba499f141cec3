#pragma once
// The zoomable scroll view for the screens that show one (ScrollViewController):
// installs ImageScrollView as their scroll view. Application only (the photo-editing
// program shows its canvas in an ImageScrollView of its own).
namespace inkora {

void installImageScrollViewForScreens();

} // namespace inkora
