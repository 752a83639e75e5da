#include "Dialogs.h"

#include "InteractionHook.h"
#include "PictureView.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace mirvane {

const std::vector<TFileType>& PictureFileTypes(TPictureDialog::TKind kind) {
    static const std::vector<TFileType> saved{
        {"Alle", {"*.bmp", "*.ico", "*.emf", "*.wmf"}},
        {"Bitmaps", {"*.bmp"}},
        {"Symbole", {"*.ico"}},
        {"Erweiterte Metadateien", {"*.emf"}},
        {"Metadateien", {"*.wmf"}},
    };
    // The picture layer also reads PNG and JPEG files; they follow the four formats.
    static const std::vector<TFileType> opened{
        {"Alle", {"*.bmp", "*.ico", "*.emf", "*.wmf", "*.png", "*.jpg", "*.jpeg"}},
        {"Bitmaps", {"*.bmp"}},
        {"Symbole", {"*.ico"}},
        {"Erweiterte Metadateien", {"*.emf"}},
        {"Metadateien", {"*.wmf"}},
        {"PNG-Grafiken", {"*.png"}},
        {"JPEG-Grafiken", {"*.jpg", "*.jpeg"}},
    };
    return kind == TPictureDialog::TKind::Open ? opened : saved;
}

std::string PreviewSizeText(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

namespace {

constexpr int kPreviewBox = 150;  // pixels; a larger picture is shrunk to fit

QString ToQString(const std::string& text) { return QString::fromStdString(text); }
std::string FromFileName(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString ToFileName(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

QStringList ToPatterns(const std::vector<std::string>& patterns) {
    QStringList list;
    for (const std::string& pattern : patterns) list.append(ToQString(pattern));
    return list;
}

// "Alle (*.bmp;*.ico;*.emf;*.wmf)", as the list of file types shows it.
QString FilterText(const TFileType& type) {
    return ToQString(type.Name) + " (" + ToPatterns(type.Patterns).join(';') + ")";
}

bool HasWildcards(const QString& name) { return name.contains('*') || name.contains('?'); }

// "*.bmp" and ".bmp" give "bmp"; a default extension that is itself a pattern gives none.
QString DefaultSuffix(const std::string& defaultExt) {
    QString suffix = ToQString(defaultExt);
    while (suffix.startsWith('*') || suffix.startsWith('.')) suffix.remove(0, 1);
    return HasWildcards(suffix) ? QString() : suffix;
}

struct TStartPoint {
    QString Folder;
    QString Name;
};

// A Windows-style name such as "C:\*.bmp" names no folder here: its name part counts,
// and the dialog starts in the current folder.
TStartPoint StartPoint(const std::string& fileName) {
    const QString path = ToFileName(fileName);
    const bool foreign = path.size() >= 3 && path[0].isLetter() && path[1] == ':' && path[2] == '\\';
    const qsizetype cut = path.lastIndexOf(foreign ? '\\' : '/');
    const QString folder = cut < 0 ? QString() : path.left(foreign ? 0 : std::max<qsizetype>(cut, 1));
    const QString name = path.mid(cut + 1);
    const bool usable = !folder.isEmpty() && QFileInfo(folder).isDir();
    return {usable ? QFileInfo(folder).absoluteFilePath() : QDir::currentPath(), name};
}

// The selected picture, shrunk to fit the box, and its size; "(Keine)" for anything
// that is not a picture our layer reads.
class TPicturePreview : public QWidget {
public:
    explicit TPicturePreview(QWidget* parent) : QWidget(parent) {
        setObjectName("picturePreview");
        image_ = new QLabel(this);
        image_->setObjectName("previewImage");
        image_->setFixedSize(kPreviewBox, kPreviewBox);
        image_->setAlignment(Qt::AlignCenter);
        image_->setFrameShape(QFrame::StyledPanel);
        size_ = new QLabel(this);
        size_->setObjectName("previewSize");
        size_->setAlignment(Qt::AlignCenter);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(size_);
        layout->addWidget(image_);
        layout->addStretch();
        Clear();
    }

    void ShowFile(const QString& path) {
        if (path.isEmpty() || !QFileInfo(path).isFile()) return Clear();
        try {
            TPicture picture;
            picture.LoadFromFile(FromFileName(path));
            const int width = picture.Width();
            const int height = picture.Height();
            const double scale = std::min({1.0, double(kPreviewBox) / std::max(width, 1), double(kPreviewBox) / std::max(height, 1)});
            const QSize fitted(std::max(1, int(width * scale)), std::max(1, int(height * scale)));
            const QImage shown = RenderPicture(picture, QRect(0, 0, width, height), fitted);
            image_->setPixmap(shown.isNull() ? QPixmap() : QPixmap::fromImage(shown));
            size_->setText(ToQString(PreviewSizeText(width, height)));
        } catch (const std::exception&) {
            Clear();
        }
    }

private:
    void Clear() {
        image_->setPixmap(QPixmap());
        size_->setText(kPreviewNone);
    }

    QLabel* image_;
    QLabel* size_;
};

// Qt's own widget-based file dialog, with the preview pane beside the file list and the
// file types filtered by our patterns (which Qt's filter syntax cannot take).
class TPictureFileDialog : public QFileDialog {
public:
    TPictureFileDialog(QWidget* owner, const TPictureDialog& settings) : QFileDialog(owner), kind_(settings.Kind()) {
        const bool save = settings.Kind() == TPictureDialog::TKind::Save;
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(QFileDialog::AnyFile);
        setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        if (save) setOption(QFileDialog::DontConfirmOverwrite);
        setWindowTitle(save ? "Speichern unter" : "Öffnen");
        setLabelText(QFileDialog::LookIn, save ? "Speichern in:" : "Suchen in:");
        setLabelText(QFileDialog::FileName, "Dateiname:");
        setLabelText(QFileDialog::FileType, "Dateityp:");
        setLabelText(QFileDialog::Accept, save ? "Speichern" : "Öffnen");
        setLabelText(QFileDialog::Reject, "Abbrechen");
        setDefaultSuffix(DefaultSuffix(settings.DefaultExt));
        setViewMode(QFileDialog::List);

        model_ = findChild<QFileSystemModel*>();
        nameEdit_ = findChild<QLineEdit*>("fileNameEdit");
        types_ = findChild<QComboBox*>("fileTypeCombo");

        QStringList filters;
        for (const TFileType& type : PictureFileTypes(kind_)) filters.append(FilterText(type));
        setNameFilters(filters);
        const int index = std::clamp(settings.FilterIndex, 1, int(filters.size())) - 1;
        selectNameFilter(filters[index]);
        if (types_) {
            // Qt would read "*.bmp;*.ico" as one pattern and rename a typed file after the
            // type picked; we filter ourselves and leave the name as the user wrote it.
            QObject::disconnect(types_, SIGNAL(activated(int)), this, SLOT(_q_useNameFilter(int)));
            QObject::connect(types_, &QComboBox::activated, this, [this](int picked) { ListType(picked); });
        }

        auto* preview = new TPicturePreview(this);
        if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
            // Beside the file list, which is the row below the folder line.
            grid->addWidget(preview, 1, grid->columnCount(), 1, 1, Qt::AlignTop);
        }
        connect(this, &QFileDialog::currentChanged, preview, [preview](const QString& path) { preview->ShowFile(path); });

        const TStartPoint start = StartPoint(settings.FileName);
        setDirectory(start.Folder);
        if (!start.Name.isEmpty()) selectFile(start.Name);
        if (HasWildcards(start.Name)) {
            ListMatching({start.Name});
        } else {
            ListType(index);
            preview->ShowFile(QDir(start.Folder).filePath(start.Name));  // the file list fills in later
        }
    }

    int PickedType() const { return types_ ? types_->currentIndex() : 0; }

    void accept() override {
        // A typed pattern lists the files that match it instead of naming a file.
        const QString typed = nameEdit_ ? nameEdit_->text().trimmed() : QString();
        if (HasWildcards(typed)) {
            const QFileInfo info(QDir(directory()).filePath(typed));
            if (info.dir().exists()) setDirectory(info.dir().absolutePath());
            ListMatching({info.fileName()});
            return;
        }
        QFileDialog::accept();
    }

protected:
    void showEvent(QShowEvent* event) override {
        QFileDialog::showEvent(event);
        if (nameEdit_) nameEdit_->setFocus(Qt::OtherFocusReason);
    }

private:
    void ListType(int index) {
        const std::vector<TFileType>& types = PictureFileTypes(kind_);
        if (index >= 0 && std::size_t(index) < types.size()) ListMatching(ToPatterns(types[std::size_t(index)].Patterns));
    }

    void ListMatching(const QStringList& patterns) {
        if (model_) model_->setNameFilters(patterns);
    }

    TPictureDialog::TKind kind_;
    QFileSystemModel* model_ = nullptr;
    QLineEdit* nameEdit_ = nullptr;
    QComboBox* types_ = nullptr;
};

}  // namespace

bool TPictureDialog::Execute() {
    if (TInteractionHook* hook = InteractionHook()) {
        const std::optional<std::string> answer = hook->PictureDialog(*this);
        if (!answer) return false;
        FileName = *answer;
        return true;
    }
    TPictureFileDialog dialog(owner_, *this);
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    FileName = FromFileName(QFileInfo(chosen.front()).absoluteFilePath());
    FilterIndex = dialog.PickedType() + 1;
    return true;
}

}  // namespace mirvane
