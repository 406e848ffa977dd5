// Message boxes of the system itself (MessageBoxW), modal to their owner.
#pragma once

#include "platform/message_box.h"

namespace corvane::windows {

class SystemMessageBoxes : public MessageBoxes {
public:
    MessageBoxAnswer Show(const MessageBoxRequest& request) override;
};

// The flags that MessageBoxW gets for a request, and the answer that its
// result means; apart so that tests can check them without showing a box.
unsigned MessageBoxStyle(const MessageBoxRequest& request);
MessageBoxAnswer AnswerOf(int result);

}  // namespace corvane::windows
