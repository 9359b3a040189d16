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

QString Filter(const FileDialogRequest& request) {
    return Text(request.filterText) + QStringLiteral(" (") + Text(request.pattern) +
           QStringLiteral(")");
}

// The proposed name as the core makes it is a whole path already (the write directory
// and an automatic name); a bare name is put in the initial directory.
QString StartPath(const FileDialogRequest& request) {
    const QString proposed = Text(request.proposedPath);
    if (proposed.startsWith(QLatin1Char('/'))) return proposed;
    return Text(request.initialDirectory) + proposed;
}

}  // namespace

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
    return QFileDialog::getSaveFileName(m_parent, Text(request.title), StartPath(request),
                                        Filter(request))
        .toStdString();
}

std::string QtPrompts::ChooseOpenFile(const FileDialogRequest& request) {
    return QFileDialog::getOpenFileName(m_parent, Text(request.title), StartPath(request),
                                        Filter(request))
        .toStdString();
}

}  // namespace korvane
