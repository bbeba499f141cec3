/*
 * Shows a grid of picture files or the camera, as m_sourceType tells loadView, and passes what the
 * user did to the finished block through report. For the grid, setFolder lists files into
 * PictureFolderModel, which decodes thumbnails on a small thread pool and hands them to the view
 * on the main thread; a click leads to pickFile. For the camera, takePicture asks
 * CameraCaptureView for a still. The source type has to be set before the view loads, because
 * loadView builds only the chosen half.
 */
#include "sources/CustomImagePickerViewController.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/uikit/BarButtonItem.h"
#include "sources/CameraCaptureView.h"
#include "sources/PictureReader.h"
#include "ui/ViewControllerExtensions.h"

#include <QAbstractListModel>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QLabel>
#include <QListView>
#include <QPixmap>
#include <QSet>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace inkora {

namespace {
QString L(const char* key)
{
    return platform::localized(QString::fromLatin1(key));
}

// A pool of its own, so a folder full of thumbnails can't take up the global pool's threads. It is
// never deleted, since destroying a QThreadPool waits for the work still running in it.
QThreadPool& thumbnailPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return *pool;
}
} // namespace

// The listed files; a cell's thumbnail is decoded on the pool the first time the
// view asks for it (views ask only for the cells they show).
class PictureFolderModel : public QAbstractListModel {
public:
    explicit PictureFolderModel(QObject* parent) : QAbstractListModel(parent) {}
    ~PictureFolderModel() override { m_generation++; }

    void setFiles(QStringList files)
    {
        beginResetModel();
        // Marks every decode still running as belonging to an older list. Without it, the
        // thumbnail asked for row 3 of the previous folder would land in row 3 of the new one.
        ++m_generation;
        m_files = std::move(files);
        m_thumbs.clear();
        m_asked.clear();
        // Older decodes return before they lower the count, so it starts from zero again here.
        m_pendingCount = 0;
        endResetModel();
    }
    const QStringList& files() const { return m_files; }
    bool settled() const { return m_pendingCount == 0; }

    // A flat list: a valid parent is a row, and rows have no children.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(m_files.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_files.size())
            return {};
        const QString& path = m_files[index.row()];
        if (role == Qt::DisplayRole)
            return QFileInfo(path).fileName();
        if (role == Qt::ToolTipRole || role == Qt::UserRole)
            return path;
        // A missing thumbnail answers nothing for now and starts its decode; the dataChanged sent
        // on arrival makes the view ask again. The const_cast is needed because data() is const
        // while request() keeps records.
        if (role == Qt::DecorationRole) {
            if (auto it = m_thumbs.find(index.row()); it != m_thumbs.end())
                return it.value();
            const_cast<PictureFolderModel*>(this)->request(index.row());
        }
        return {};
    }

private:
    void request(int row)
    {
        if (m_asked.contains(row))
            return;
        // A row stays in this set until the next setFiles, so repainting a cell doesn't start a
        // second decode, even while the first is running.
        m_asked.insert(row);
        ++m_pendingCount;
        // The worker gets a copy of the path and never touches the model, which may be given other
        // files or be destroyed in the meantime.
        const QString path = m_files[row];
        const quint64 generation = m_generation;
        // The watcher belongs to the model and reports on the model's thread, where a QPixmap may
        // be made. If the model goes first, the watcher goes with it and the handler doesn't run.
        auto* watcher = new QFutureWatcher<QImage>(this);
        connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, row, generation] {
            watcher->deleteLater();
            if (generation != m_generation)
                return;
            --m_pendingCount;
            const QImage image = watcher->result();
            QPixmap pixmap = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
            if (pixmap.isNull()) {
                // A file that is no picture keeps an empty cell of the same size.
                pixmap = QPixmap(CustomImagePickerViewController::kThumbnailSide / 2,
                                 CustomImagePickerViewController::kThumbnailSide / 2);
                pixmap.fill(Qt::transparent);
            }
            m_thumbs.insert(row, pixmap);
            const QModelIndex i = index(row);
            emit dataChanged(i, i, {Qt::DecorationRole});
        });
        watcher->setFuture(QtConcurrent::run(&thumbnailPool(), [path] {
            platform::ImagePtr thumb =
                PictureReader::readThumbnailFile(path, CustomImagePickerViewController::kThumbnailSide);
            // A deep copy: the picture's own pixels go with it.
            return thumb ? thumb->qimage().copy() : QImage();
        }));
    }

    QStringList m_files;
    QHash<int, QPixmap> m_thumbs;
    QSet<int> m_asked;
    int m_pendingCount = 0;
    quint64 m_generation = 0;
};

CustomImagePickerViewController::CustomImagePickerViewController()
{
    setObjectName(QStringLiteral("customImagePicker"));
    m_folder = platform::Paths::pictures();
}

CustomImagePickerViewController::~CustomImagePickerViewController()
{
    // m_camera is a QPointer, so it reads as null if the view has already taken the camera widget
    // with it.
    if (m_camera)
        m_camera->stopCapturing();
}

QStringList CustomImagePickerViewController::pictureFiles(const QString& folder, int limit, bool withAlbums)
{
    QDir dir(folder);
    // QDir takes an empty path for the current directory, so that case is turned away by itself.
    if (folder.isEmpty() || !dir.exists())
        return {};
    // The limit covers the folder and its albums together. With a limit of 10, seven own pictures
    // leave room for three from the first album, and the next album isn't opened. The inner calls
    // leave withAlbums false, so the listing goes one level deep.
    if (withAlbums) {
        // The folder's own pictures, then each album's (a sub-folder, as the
        // program's own "Inkora" and "Keyboard" albums are), albums by name.
        QStringList out = pictureFiles(folder, limit);
        const QStringList albums =
            dir.entryList(QDir::Dirs | QDir::Readable | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
        for (const QString& album : albums) {
            if (out.size() >= limit)
                break;
            out += pictureFiles(dir.absoluteFilePath(album), limit - int(out.size()));
        }
        return out;
    }
    const QStringList filters{QStringLiteral("*.png"),  QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"),
                              QStringLiteral("*.jp2"),  QStringLiteral("*.j2k"), QStringLiteral("*.gif"),
                              QStringLiteral("*.bmp"),  QStringLiteral("*.webp"), QStringLiteral("*.tif"),
                              QStringLiteral("*.tiff")};
    QStringList out;
    // Name filters ignore case unless QDir::CaseSensitive is given, so "A.JPG" matches "*.jpg" as
    // well.
    const QStringList names =
        dir.entryList(filters, QDir::Files | QDir::Readable | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        if (out.size() >= limit)
            break;
        out.append(dir.absoluteFilePath(name));
    }
    return out;
}

// May be called before the view loads: the folder is then only remembered, and loadView lists it
// at its end.
void CustomImagePickerViewController::setFolder(const QString& folder)
{
    m_folder = folder;
    // Both paths are cleaned, so a trailing slash doesn't stop the Pictures folder from being
    // recognised. Other folders are listed without their sub-folders.
    if (m_model)
        m_model->setFiles(pictureFiles(m_folder, kMaxListedFiles,
                                       QDir::cleanPath(m_folder) == QDir::cleanPath(platform::Paths::pictures())));
    if (m_note)
        m_note->setVisible(m_model && m_model->files().isEmpty());
}

QStringList CustomImagePickerViewController::files() const
{
    return m_model ? m_model->files() : QStringList();
}

bool CustomImagePickerViewController::thumbnailsSettled() const
{
    // Without a model there is nothing to wait for, so the answer is true.
    return !m_model || m_model->settled();
}

void CustomImagePickerViewController::loadView()
{
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    // The buttons' blocks hold the screen through this guarded pointer, so a late call finds null
    // instead of a destroyed screen.
    QPointer<CustomImagePickerViewController> self(this);
    ViewControllerExtensions::addCancelButton(*this);
    if (m_sourceType == Camera) {
        setTitle(L("Camera"));
        m_camera = new CameraCaptureView(view);
        m_camera->setObjectName(QStringLiteral("cameraCaptureView"));
        m_note = new QLabel(L("Text_NoCamera"), view);
        m_note->setAlignment(Qt::AlignCenter);
        m_note->setWordWrap(true);
        m_note->hide();
        layout->addWidget(m_camera, 1);
        layout->addWidget(m_note, 1);
        connect(m_camera, &CameraCaptureView::captureFailed, this, [self] {
            if (self && self->m_note)
                self->m_note->show();
        });
        navigationItem().setRightBarButtonItem(platform::BarButtonItem::withTitle(
            L("Label_TakePicture"), platform::BarButtonItem::Style::Done, [self](platform::BarButtonItem&) {
                if (self)
                    self->takePicture();
            }));
        setView(view);
        // Comes last because a missing camera emits captureFailed within this call, and the note
        // and its connection have to exist by then.
        m_camera->startCapturing();
        return;
    }
    setTitle(L("Label_PicturesFolder"));
    m_grid = new QListView(view);
    m_grid->setObjectName(QStringLiteral("pictureLibraryGrid"));
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setMovement(QListView::Static);
    // Lets the view lay out thousands of rows without measuring each one.
    m_grid->setUniformItemSizes(true);
    m_grid->setIconSize(QSize(kThumbnailSide, kThumbnailSide));
    // With a side of 160, a cell is 184 by 196, which leaves room for the file name under the
    // icon.
    m_grid->setGridSize(QSize(kThumbnailSide + 24, kThumbnailSide + 36));
    m_grid->setSpacing(4);
    m_grid->setWordWrap(false);
    m_grid->setTextElideMode(Qt::ElideMiddle);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Owned by the screen and not by the view, so m_model stays valid for as long as the screen
    // lives.
    m_model = new PictureFolderModel(this);
    m_grid->setModel(m_model);
    connect(m_grid, &QListView::clicked, this, [self](const QModelIndex& index) {
        // After the click has been handled: the pick closes the screen and its grid.
        const QString path = index.data(Qt::UserRole).toString();
        // The path was taken out of the index first, because an index may be stale by the time a
        // queued call runs.
        QMetaObject::invokeMethod(
            self.data(),
            [self, path] {
                if (self)
                    self->pickFile(path);
            },
            Qt::QueuedConnection);
    });
    m_note = new QLabel(L("Text_NoPicturesInFolder"), view);
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setWordWrap(true);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_note);
    navigationItem().setRightBarButtonItem(platform::BarButtonItem::withTitle(
        L("Label_OtherFolder"), platform::BarButtonItem::Style::Plain, [self](platform::BarButtonItem&) {
            if (self)
                self->chooseFolder();
        }));
    setView(view);
    // The model and the note exist only now, so this call fills the grid and decides whether the
    // note is shown.
    setFolder(m_folder);
}

void CustomImagePickerViewController::viewWillDisappear(bool animated)
{
    BaseViewController::viewWillDisappear(animated);
    // Leaving the screen in whatever way gives the camera back, without waiting for the screen to
    // be destroyed.
    if (m_camera)
        m_camera->stopCapturing();
}

void CustomImagePickerViewController::chooseFolder()
{
    QWidget* parent = viewIfLoaded() ? viewIfLoaded()->window() : nullptr;
    auto* dialog = new QFileDialog(parent, L("Label_OtherFolder"), m_folder);
    dialog->setObjectName(QStringLiteral("pictureFolderDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    QPointer<CustomImagePickerViewController> self(this);
    connect(dialog, &QFileDialog::fileSelected, this, [self](const QString& folder) {
        if (self && !folder.isEmpty())
            self->setFolder(folder);
    });
    // Returns at once; the answer comes through fileSelected. Cancelling the dialog leaves the
    // folder and the grid as they were.
    dialog->open();
}

void CustomImagePickerViewController::pickFile(const QString& path)
{
    if (path.isEmpty())
        return;
    // The user's file is only read, never moved or changed.
    Result result;
    result.image = PictureReader::readFile(path);
    // An unreadable file is reported as not cancelled, with no picture and its address in url, so
    // the creator can tell which file failed or try it in another way.
    if (!result.image)
        result.url = QUrl::fromLocalFile(path);
    report(result, false);
}

void CustomImagePickerViewController::takePicture()
{
    QPointer<CustomImagePickerViewController> self(this);
    // A picture, a failed capture and a refused one all end in report. The last two, and a still
    // of unacceptable size, give an empty Result that isn't marked as cancelled.
    if (!m_camera || !m_camera->captureStill([self](const QImage& image) {
            if (!self)
                return;
            Result result;
            if (!image.isNull() && PictureReader::acceptableSize(image.size()))
                result.image = platform::Image::fromQImage(image);
            self->report(result, false);
        }))
        report(Result{}, false);
}

void CustomImagePickerViewController::cancelTapped()
{
    BaseViewController::cancelTapped();
    report(Result{}, true);
}

// No outcome fills the error argument: the block tells them apart by image, url and cancelled.
// Without a block the outcome is dropped.
void CustomImagePickerViewController::report(const Result& result, bool cancelled)
{
    if (m_block) {
        FinishedBlock block = m_block; // the block may close and release the picker
        block(*this, result, std::nullopt, cancelled);
    }
}

} // namespace inkora
