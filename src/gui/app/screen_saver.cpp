#include "screen_saver.h"

#include <gif_lib.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QImageWriter>
#include <QWidget>
#include <vector>

#include "platform/prompts.h"

namespace korvane {

QString ScreenImageType(const QString& path) {
    const QString lower = path.toLower();
    const int dot = lower.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return {};
    const QString ext = lower.mid(dot + 1, 3);
    if (ext == QLatin1String("bmp")) return QStringLiteral("image/bmp");
    if (ext == QLatin1String("jpg")) return QStringLiteral("image/jpeg");
    if (ext == QLatin1String("gif")) return QStringLiteral("image/gif");
    if (ext == QLatin1String("tif")) return QStringLiteral("image/tiff");
    if (ext == QLatin1String("png")) return QStringLiteral("image/png");
    return {};
}

bool WriteGif(const QImage& image, const QString& path) {
    if (image.isNull()) return false;
    // A GIF holds at most 256 colours: Qt picks the table and dithers.
    const QImage indexed = image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    const QList<QRgb> table = indexed.colorTable();
    // giflib wants a power-of-two table.
    int bits = 1;
    while ((1 << bits) < table.size()) ++bits;
    std::vector<GifColorType> colours(size_t(1) << bits);
    for (int i = 0; i < table.size(); ++i) {
        colours[size_t(i)] = GifColorType{uint8_t(qRed(table[i])), uint8_t(qGreen(table[i])),
                                          uint8_t(qBlue(table[i]))};
    }
    ColorMapObject* map = GifMakeMapObject(1 << bits, colours.data());
    if (!map) return false;

    const QByteArray name = QFile::encodeName(path);
    int error = 0;
    GifFileType* gif = EGifOpenFileName(name.constData(), false, &error);
    bool ok = gif != nullptr;
    if (ok) {
        ok = EGifPutScreenDesc(gif, indexed.width(), indexed.height(), bits, 0, map) ==
                 GIF_OK &&
             EGifPutImageDesc(gif, 0, 0, indexed.width(), indexed.height(), false, nullptr) ==
                 GIF_OK;
        for (int y = 0; ok && y < indexed.height(); ++y) {
            // EGifPutLine does not write through its pointer; its prototype is not const.
            auto* line = const_cast<GifPixelType*>(indexed.constScanLine(y));
            ok = EGifPutLine(gif, line, indexed.width()) == GIF_OK;
        }
        if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
    }
    GifFreeMapObject(map);
    if (!ok) QFile::remove(path);
    return ok;
}

bool WriteScreenImage(const QImage& image, const QString& path, const QString& type) {
    if (type == QLatin1String("image/gif")) return WriteGif(image, path);
    QByteArray format;
    if (type == QLatin1String("image/bmp")) format = "bmp";
    if (type == QLatin1String("image/jpeg")) format = "jpeg";
    if (type == QLatin1String("image/tiff")) format = "tiff";
    if (type == QLatin1String("image/png")) format = "png";
    if (format.isEmpty() || image.isNull()) return false;
    QImageWriter writer(path, format);
    if (writer.write(image)) return true;
    QFile::remove(path);
    return false;
}

CScreenSaver::CScreenSaver(QWidget& window, IPrompts& prompts)
    : m_window(window), m_prompts(prompts) {
    m_choose = [this](const QString& startDirectory) {
        // The dialog asks before overwriting by itself.
        return QFileDialog::getSaveFileName(&m_window, QStringLiteral("Save Image As:"),
                                            startDirectory, Filters());
    };
    m_grab = [this] {
        m_window.repaint();
        return m_window.grab().toImage();
    };
}

QString CScreenSaver::Filters() {
    return QStringLiteral(
        "Bitmap: (*.BMP) (*.bmp);;"
        "Graphics Interchange Format: (*.GIF) (*.gif);;"
        "JPG File Interchange Format: (*.JPG) (*.jpg);;"
        "Tag Image File Format: (*.TIF) (*.tif);;"
        "Portable Networks Graphics: (*.PNG) (*.png)");
}

QString CScreenSaver::Save(const QString& startDirectory) {
    const QString path = m_choose(startDirectory);
    // The copy is taken after the dialog has gone, so the dialog is not in it.
    const QImage copy = m_window.size().isEmpty() ? QImage() : m_grab();
    if (copy.isNull()) {
        m_prompts.MessageBox("Can't save the screen!", "Korvane", MessageButtons::Ok);
        return {};
    }
    if (path.isEmpty()) return {};
    const QString type = ScreenImageType(path);
    if (type.isEmpty()) {
        m_prompts.MessageBox("Invalid File Format", "Korvane", MessageButtons::Ok);
        return {};
    }
    // The type comes from the lower-cased name; the file keeps the name as typed, since
    // folders on this system tell upper from lower case. A failing encoder leaves no
    // file and says nothing.
    return WriteScreenImage(copy, path, type) ? path : QString();
}

}  // namespace korvane
