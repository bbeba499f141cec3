#pragma once
#include <QString>

namespace inkora::platform {

// Every folder the program reads or writes. With INKORA_HOME set, all of them lie
// below that folder (tests always set it); otherwise they follow the desktop's
// standard locations.
//
//   Documents        <home>/Documents            (per program)
//   Caches           <home>/Library/Caches       (per program)
//   temporary        <home>/tmp                  (private to the user, per program)
//   app group        <home>/AppGroup/<group id>  (shared by both programs)
//   Pictures album   <home>/Pictures/<album>
//
// The photo-editing program keeps its own Documents, Caches and temporary folders
// (<home>/Extension/… under INKORA_HOME): its main calls setExtensionProgram(true)
// before anything asks for a folder.
class Paths {
public:
    static void setExtensionProgram(bool extension);
    static bool isExtensionProgram();
    static QString home();                 // INKORA_HOME, or "" when unset
    static QString documents();
    static QString caches();
    static QString temporary();
    static QString appGroupContainer(const QString& groupIdentifier);
    static QString pictures();
    static QString picturesAlbum(const QString& album);
    // Root of the resources (holds KRFR.bundle, VMColorPicker.bundle, strings):
    // INKORA_RESOURCES, else the build's share/inkora beside the program, else the
    // installed <prefix>/share/inkora.
    static QString resources();
    // Creates a folder and its parents; true when it exists afterwards.
    static bool ensureDir(const QString& path);
    // Whether the path names a regular file (links followed). Anything else (a
    // folder, a named pipe, a device, a socket) must not be opened as a file:
    // opening a pipe or a device can block until another program writes.
    static bool isRegularFile(const QString& path);
    // Joins path components with exactly one separator.
    static QString join(const QString& a, const QString& b);
};

} // namespace inkora::platform
