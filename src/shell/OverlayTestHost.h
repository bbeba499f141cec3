#pragma once
// A test host for the movable overlay on the running program: with INKORA_TEST_OVERLAY
// set (to a picture file, or to "1" for a built-in test picture) a picture overlay is
// put on the canvas once the drawing screen is up, and Ctrl+Return burns every
// overlay into the drawing. The editing modes that place overlays for real add them
// the same way (addBurnableView).
namespace inkora {

class InkoraAppDelegate;
void installOverlayTestHost(InkoraAppDelegate& delegate);

} // namespace inkora
