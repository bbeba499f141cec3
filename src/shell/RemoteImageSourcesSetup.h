#pragma once

namespace inkora {

// Installs the online picture sources into the image-source dispatch: the server's
// backgrounds package (4), the remote photo folders of the file-hosting, photo-
// sharing and photo-hosting services (6, 7, 9), the social network's albums (8)
// and the web image searches (10, 11). Called once by the program at start.
void installRemoteImageSources();

} // namespace inkora
