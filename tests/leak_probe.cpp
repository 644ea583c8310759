// Leaks one block on purpose, after the same start-up the widget tests go through (a QApplication with a
// shown widget, which loads the platform plug-in and, on a desktop, the accessibility bridge). The
// sanitizer suite runs it to prove that leak detection is still on and still reports: options that keep
// LeakSanitizer working on any machine must not also switch it off.
#include <QApplication>
#include <QLineEdit>

#include <cstdlib>
#include <cstring>

namespace {
void* volatile lastBlock = nullptr;

// Out of line, so that no register or stack slot of main() still holds the block when the check runs.
[[gnu::noinline]] void leakOneBlock() {
  void* block = std::malloc(4242);
  std::memset(block, 0x5a, 4242);
  lastBlock = block;
  lastBlock = nullptr; // the only pointer is gone: a direct leak
}

// Writes over the stack that leakOneBlock() used.
[[gnu::noinline]] void scrubStack() {
  volatile char scratch[8192];
  for (auto& c : scratch) c = 0;
}
} // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLineEdit field;
  field.show();
  QApplication::processEvents();

  leakOneBlock();
  scrubStack();
  return 0;
}
