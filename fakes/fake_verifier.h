#pragma once
// User verification the test answers for: yes, no, an error, or no way to verify on this computer.

#include "core/user_verifier.h"

#include <QStringList>
#include <stdexcept>

namespace zendari {

class FakeVerifier : public UserVerifier {
public:
    QCoro::Task<bool> isAvailable() override { co_return available; }
    QCoro::Task<bool> verify(QString reason) override {
        reasons << reason;
        if (fail)
            throw std::runtime_error("no verifier");
        co_return answer&& available;
    }
    bool answer = true;
    bool fail = false;
    bool available = true;
    QStringList reasons;
};

} // namespace zendari
