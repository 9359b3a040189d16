#include "qt_prompts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace korvane {

namespace {

// Texts are single-byte Windows-1252 in the core; the ones shown here are plain ASCII
// but for the degree sign, which Latin-1 covers.
QString Text(const std::string& text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

}  // namespace

// Qt reads the patterns from the last brackets of a filter. The system's filter texts
// already end with their pattern in brackets (one with a space after it), so they are
// shown as they are; a text without it gets the pattern added.
QString FileDialogFilter(const FileDialogRequest& request) {
    const QString text = Text(request.filterText).trimmed();
    const QString pattern = QStringLiteral("(") + Text(request.pattern) + QStringLiteral(")");
    if (text.endsWith(pattern)) return text;
    return text + QLatin1Char(' ') + pattern;
}

// The proposed name as the core makes it is a whole path already (the write directory
// and an automatic name); a bare name is put in the initial directory.
QString FileDialogStartPath(const FileDialogRequest& request) {
    const QString proposed = Text(request.proposedPath);
    if (proposed.startsWith(QLatin1Char('/'))) return proposed;
    return Text(request.initialDirectory) + proposed;
}

MessageAnswer QtPrompts::MessageBox(const std::string& text, const std::string& caption,
                                    MessageButtons buttons) {
    QMessageBox box(m_parent);
    box.setWindowTitle(Text(caption));
    box.setText(Text(text));
    switch (buttons) {
        case MessageButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case MessageButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MessageButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
    }
    switch (box.exec()) {
        case QMessageBox::Cancel:
            return MessageAnswer::Cancel;
        case QMessageBox::Yes:
            return MessageAnswer::Yes;
        case QMessageBox::No:
            return MessageAnswer::No;
        default:
            return MessageAnswer::Ok;
    }
}

std::string QtPrompts::ChooseSaveFile(const FileDialogRequest& request) {
    return QFileDialog::getSaveFileName(m_parent, Text(request.title), FileDialogStartPath(request),
                                        FileDialogFilter(request))
        .toStdString();
}

std::string QtPrompts::ChooseOpenFile(const FileDialogRequest& request) {
    return QFileDialog::getOpenFileName(m_parent, Text(request.title), FileDialogStartPath(request),
                                        FileDialogFilter(request))
        .toStdString();
}

}  // namespace korvane
