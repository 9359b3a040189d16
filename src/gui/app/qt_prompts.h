#pragma once

#include <QString>

#include "platform/prompts.h"

class QWidget;

namespace korvane {

// The filter and the starting path a file dialog is given for a request.
QString FileDialogFilter(const FileDialogRequest& request);
QString FileDialogStartPath(const FileDialogRequest& request);

// Message boxes and file dialogs of the operator's side, as Qt dialogs over the main
// window.
class QtPrompts final : public IPrompts {
  public:
    explicit QtPrompts(QWidget* parent) : m_parent(parent) {}

    MessageAnswer MessageBox(const std::string& text, const std::string& caption,
                             MessageButtons buttons) override;
    std::string ChooseSaveFile(const FileDialogRequest& request) override;
    std::string ChooseOpenFile(const FileDialogRequest& request) override;

  private:
    QWidget* m_parent;
};

}  // namespace korvane
