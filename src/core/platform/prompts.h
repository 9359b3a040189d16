#pragma once

#include <string>

namespace korvane {

// The buttons a message box offers, and the one the operator pressed.
enum class MessageButtons { Ok, OkCancel, YesNo };
enum class MessageAnswer { Ok, Cancel, Yes, No };

// What a file dialog shows. Both dialogs ask before overwriting, hide the read-only box,
// require an existing path and append no default extension.
struct FileDialogRequest {
    std::string title;             // "Save Sonar Data File:"
    std::string filterText;        // "Sonar Raw Data File: (*.kvf)"
    std::string pattern;           // "*.kvf"
    std::string initialDirectory;  // ends with '/'
    std::string proposedPath;      // put in the file name field; may be empty
};

// Modal questions to the operator: message boxes with fixed texts and the two file
// dialogs. The texts are shown exactly as given, trailing spaces included.
class IPrompts {
  public:
    virtual ~IPrompts() = default;
    virtual MessageAnswer MessageBox(const std::string& text, const std::string& caption,
                                     MessageButtons buttons) = 0;
    // The chosen full path, or an empty text when the operator cancelled.
    virtual std::string ChooseSaveFile(const FileDialogRequest& request) = 0;
    virtual std::string ChooseOpenFile(const FileDialogRequest& request) = 0;
};

// The file bar of the main frame while a file plays: a position slider (0-100) and the
// playback speed. The bar is hidden again by the switch to real time (IShell).
class IFileBar {
  public:
    virtual ~IFileBar() = default;
    virtual void ShowFileBar(int playbackSpeedMs) = 0;
    virtual void SetFilePosition(int percent) = 0;
};

}  // namespace korvane
