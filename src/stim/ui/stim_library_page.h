#pragma once
// The Library page of the pattern and protocol dialogs: the stored entries in a list and
// the Add, Overwrite, Load and Delete buttons, enabled by the entry selected, over the
// dialog's model. Main thread only.

#include "stim/pattern_dialog_model.h"

#include <QWidget>

#include <functional>

class QListWidget;
class QPushButton;

namespace zorv {

struct LibraryPageTexts {
    const char* listLabel;  // "Stored patterns:"
    const char* listName;   // objectName of the list
    // objectName and caption of each button: Add, Overwrite, Load, Delete.
    const char* names[4];
    const char* captions[4];
};

class StimLibraryPage final : public QWidget {
public:
    // loaded: an entry filled the dialog's other page; problem: an action stopped on a
    // fault the dialog shows.
    StimLibraryPage(LibraryPageModel& model, const LibraryPageTexts& texts, std::function<void()> loaded,
                    std::function<void()> problem, QWidget* parent = nullptr);
    // The list as the model holds it, nothing selected.
    void Refill();

private:
    void ShowButtons();
    void Add();
    void Delete();
    void Load(bool doubleClick, int row);

    LibraryPageModel& model_;
    std::function<void()> loaded_, problem_;
    QListWidget* list_;
    QPushButton* overwrite_;
    QPushButton* load_;
    QPushButton* delete_;
};

}  // namespace zorv
