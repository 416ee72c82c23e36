#pragma once
// ChangePrompt: the one-line question the oscilloscope asks when a setting is edited from
// its status bar or keys, a borderless box near the scope's lower right with the
// instruction and a field for the answer. Reading the answer is the caller's (see the
// Parse* functions of channels/channel_edits.h). Main thread only.

#include <QDialog>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;

namespace zorv {

class ChangePrompt : public QDialog {
    Q_OBJECT
public:
    explicit ChangePrompt(QWidget* parent = nullptr);

    // Asks, placed 600 pixels right of and below the top left corner of `anchor` (the
    // scope). The text typed, or nothing on Cancel, Esc or an empty answer.
    std::optional<std::string> Ask(const std::string& instruction, const QWidget& anchor);

private:
    QLabel* instruction_;
    QLineEdit* answer_;
};

inline constexpr int kChangePromptOffset = 600;

}  // namespace zorv
