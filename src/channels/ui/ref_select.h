#pragma once
// TRefSelectForm and TRefSelectForm128: the input feeding each of the eight reference
// buses of one half of the channels. One window for both halves, a thin one over the
// reference selection model; it returns the buses to change and sends nothing itself.
// Main thread only.

#include "channels/ref_select_model.h"

#include <QDialog>
#include <array>
#include <optional>
#include <vector>

class QComboBox;

namespace zorv {

class TRefSelectForm : public QDialog {
    Q_OBJECT
public:
    // The low half is TRefSelectForm (channels 1..64), the high half TRefSelectForm128.
    explicit TRefSelectForm(ReferenceHalf half, QWidget* parent = nullptr);

    // Shows the stored inputs of the half, modal: on OK the buses whose choice changed
    // (empty when none did), nothing on Cancel.
    std::optional<std::vector<BusChange>> Run(const SystemSetup& s);

    ReferenceHalf half() const { return half_; }

private:
    void FormShow(const SystemSetup& s);
    std::array<int, kReferenceBuses> Selected() const;

    ReferenceHalf half_;
    std::array<QComboBox*, kReferenceBuses> boxes_{};
};

}  // namespace zorv
