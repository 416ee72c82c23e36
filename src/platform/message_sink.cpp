#include "platform/message_sink.h"

namespace zorv {
MessageSink::~MessageSink() = default;
}  // namespace zorv
