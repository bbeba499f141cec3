#pragma once
// The full picker's two persistent colour lists, Recent (0) and Favorites (1),
// and the image files of image colours, in one folder that both programs share.
//
// The lists are changed on the main thread only; the heavy part of adding an
// image colour (digest, JPEG 2000 round trip, files) may run on any thread
// through prepareImageColor, and upsertColorAsync does that for callers on a
// worker. Every file is written to a temporary name and moved over its target.
// Saving re-reads the file first (under a lock file shared by both programs) and
// applies this process's changes since it last read the file on top of what is
// there, so that neither program loses the other's colours and the later change
// wins. A settings file that cannot be read is kept aside under another name and
// never written over.
#include "color/VMColorPickerColor.h"

#include <QCache>
#include <QString>

#include <functional>
#include <mutex>
#include <vector>

namespace inkora {

// Process-wide settings of the store.
extern qint64 VMColorPickerStoreMaxColors;        // 200
extern double VMColorPickerJPEG2000Quality;       // 0.9 (single precision)
extern bool VMColorPickerUsePNG;                  // NO
extern double VMColorPickerThumbnailSizeInPointsPad; // 54

class VMColorPickerStore {
public:
    enum List : qint64 { Recent = 0, Favorites = 1 };
    using ColorList = std::vector<VMColorPickerColor::Ptr>;
    static constexpr const char* kSettingsFileName = "vmcolorpicker.settings.json";
    // Posted (on the main thread) after the lists were read again, so that open
    // grids fetch them anew.
    static constexpr const char* kListsReloadedNotification = "VMColorPickerStoreListsReloaded";

    static VMColorPickerStore& sharedInstance();
    // For tests: a fresh store for the current INKORA_HOME and settings.
    static void resetForTesting();

    // List 0 Recent, 1 Favorites; nullptr otherwise.
    ColorList* colorsForList(qint64 list);
    const ColorList& recentColors() const { return m_recent; }
    const ColorList& favoriteColors() const { return m_favorites; }

    // Puts the colour at the front of the list (main thread).
    VMColorPickerColor::Ptr upsertColor(const VMColorPickerColor::Ptr& color, qint64 list, bool moveToFront = true);
    VMColorPickerColor::Ptr createColorWithColor(const platform::Color& color, qint64 list, bool moveToFront);
    // Hashes and writes the files when needed, then places the colour (main thread).
    VMColorPickerColor::Ptr createColorWithImage(const VMColorPickerColor::Ptr& color, qint64 list, bool moveToFront);
    // The off-main-thread part of adding an image colour: gives it its hash and
    // writes its files unless they exist. False when the colour has no image.
    static bool prepareImageColor(VMColorPickerColor& color);
    // Prepares on a worker, then places on the main thread, saves and calls back.
    void upsertColorAsync(const VMColorPickerColor::Ptr& color, qint64 list,
                          std::function<void(VMColorPickerColor::Ptr)> done = {});
    void deleteColor(const VMColorPickerColor& color, qint64 list);

    // Finding: index of the first match (same RGB ignoring alpha, or same hash)
    // preferring one of equal alpha; -1 when none.
    static qint64 findColor(const VMColorPickerColor& color, const ColorList& list, bool* alphaMatch);
    // 0 nothing, 1 move to front, 2 append, 3 remove (see the table of cases).
    VMColorPickerColor::Ptr findAndReplaceColor(const VMColorPickerColor::Ptr& color, ColorList& list, int option);
    VMColorPickerColor::Ptr findAndReplaceColor(const VMColorPickerColor::Ptr& color, ColorList& list, bool moveToFront);

    void loadColorSettings();
    void saveColorSettings();
    bool disableSave() const { return m_disableSave; }
    void setDisableSave(bool on) { m_disableSave = on; }

    QString rootDirectory() const { return m_root; }
    QString settingsPath() const;
    QString fullPathForColor(const VMColorPickerColor& color) const { return fullPathForHash(color.fullImageHash()); }
    QString thumbnailPathForColor(const VMColorPickerColor& color) const { return thumbnailPathForHash(color.fullImageHash()); }
    // Empty for a hash that is not 32 hexadecimal digits (never a path outside the folder).
    static QString fullPathForHash(const QString& hash);
    static QString thumbnailPathForHash(const QString& hash);
    static bool isValidHash(const QString& hash);

    // The thumbnail of an image colour: at once when in memory or readable now,
    // else later on the main thread (may be nullptr). nullptr for a plain colour.
    platform::ImagePtr thumbnailImageForColor(const VMColorPickerColor& color,
                                              std::function<void(platform::ImagePtr)> completion);
    platform::ImagePtr thumbnailImageForHash(const QString& hash);

    static double thumbnailSizePixels();
    static double thumbnailSizePoints();
    static QString md5Data(const QByteArray& data);
    static QString md5Image(const platform::Image& image);
    static QByteArray convertToJPEG2000(const platform::Image& image, double quality);

    ~VMColorPickerStore();

private:
    VMColorPickerStore();
    void migrateAndLoadColors();
    void migrateColorsFromDocumentsDirectoryToSharedFolder();
    void migrateOldFavoriteColors();
    void removeFiles(const QString& hash);
    void trim(qint64 list);
    void record(bool upsert, qint64 list, const VMColorPickerColor::Ptr& color);
    void replayPending();

    struct Change {
        bool upsert;
        qint64 list;
        VMColorPickerColor::Ptr color;
    };

    QString m_root;
    ColorList m_recent;
    ColorList m_favorites;
    std::vector<Change> m_pending; // changes since the file was last read or written
    bool m_replaying = false;
    bool m_trimming = false;
    bool m_disableSave = false;
    std::mutex m_cacheMutex;
    QCache<QString, platform::ImagePtr> m_cache{200};
};

} // namespace inkora
