#pragma once

#include <QImage>
#include <QString>
#include <functional>

namespace korvane {

class IPrompts;

// The image type a Save Screen path asks for: the path is lower-cased and the three
// letters after the extension's dot name the type ("image/bmp", "image/gif",
// "image/jpeg", "image/tiff", "image/png"). Empty for anything else, ".jpeg" included
// (only its first three letters are looked at, and "jpe" is no type).
QString ScreenImageType(const QString& path);

// Writes `image` as the given type. GIF goes through giflib (the image reduced to 256
// colours), the others through Qt's writers. A failed write leaves no file behind.
bool WriteScreenImage(const QImage& image, const QString& path, const QString& type);
bool WriteGif(const QImage& image, const QString& path);

// Save Screen: the operator picks a file, the whole main window is copied and written.
// The dialog and the copy are replaceable, so a test can answer the one and break the
// other.
class CScreenSaver {
  public:
    // The dialog: the chosen path, or empty when cancelled.
    using Chooser = std::function<QString(const QString& startDirectory)>;
    // The copy of the window; a null image when it could not be made.
    using Grabber = std::function<QImage()>;

    CScreenSaver(QWidget& window, IPrompts& prompts);

    void SetChooser(Chooser chooser) { m_choose = std::move(chooser); }
    void SetGrabber(Grabber grabber) { m_grab = std::move(grabber); }

    // The filters of the dialog, in its order.
    static QString Filters();
    // The whole command. Returns the path written, or empty.
    QString Save(const QString& startDirectory);

  private:
    QWidget& m_window;
    IPrompts& m_prompts;
    Chooser m_choose;
    Grabber m_grab;
};

}  // namespace korvane
