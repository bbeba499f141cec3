#pragma once
// The server packages the program carries with it (the stamps, the collage
// frames and the page backgrounds): a copy of a
// package list and its files under <resources>/packages/<kind>/. They go into the
// download cache where the cache lacks them, so that the package requests serve
// them offline as any file fetched before; a reachable server's copies replace
// them when the cache refreshes.
#include <QString>

namespace inkora {

namespace ShippedPackages {

// The folder of the package shipped for an identifier of this edition; empty when
// none is shipped.
QString folderFor(const QString& packageId);
// Copies the shipped list and each file it names into the download cache where
// missing (never over a file already there). True when the package's list is in
// the cache afterwards.
bool installIntoCache(const QString& packageId);

} // namespace ShippedPackages

} // namespace inkora
