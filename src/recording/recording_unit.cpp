/*
 * Writes the stream's registers on the master target around a recording. BeginStreaming records in
 * rate24k_ whether it set the 24 kHz raw rate, so EndStreaming clears only that register.
 */
#include "recording/recording_unit.h"

#include "hardware/readslot.h"
#include "hardware/unit_requests.h"

namespace zorv {

RecordingUnit::~RecordingUnit() = default;

void RecordingUnit::BeginStreaming(const StreamFormat& format) {
    rate24k_ = format.reducedRate && format.mode == ChannelMode::Channels64;
    SendCommand(kTargetMaster, SetRegister(reg::Streaming, 1));
    if (rate24k_) SendCommand(kTargetMaster, SetRegister(reg::RawRate24k, 1));
    SendCommand(kTargetMaster, SetRegister(reg::StreamFormat, 1));
}

void RecordingUnit::EndStreaming() {
    if (rate24k_) SendCommand(kTargetMaster, SetRegister(reg::RawRate24k, 0));
    rate24k_ = false;
}

void RecordingUnit::CancelStreaming() {
    EndStreaming();
    // EndStreaming runs first, while rate24k_ still tells whether the rate register must be reset.
    SendCommand(kTargetMaster, SetRegister(reg::Streaming, 0));
}

void RecordingUnit::SendSyncOutputOff() { SendCommand(kTargetMaster, SetRegister(reg::SyncOutput, 0)); }

}  // namespace zorv
