#pragma once
// Fails the running test on a Qt warning or critical message it did not expect, so that a full
// run of the suite stays free of them. Every GUI test program calls prepareQtTestProcess()
// before it creates its QApplication (QtEnvironment does).
#include <string>

namespace vtest {

// Gives the process a private runtime directory when the environment names none (Qt warns
// otherwise) and installs the message handler. Safe to call more than once.
void prepareQtTestProcess();

// While alive, warnings whose text contains `text` are expected: they neither fail the test nor
// get printed. count() tells how many arrived.
class ExpectQtMessage {
 public:
  explicit ExpectQtMessage(std::string text);
  ~ExpectQtMessage();
  ExpectQtMessage(const ExpectQtMessage&) = delete;
  ExpectQtMessage& operator=(const ExpectQtMessage&) = delete;
  int count() const;

 private:
  int m_id;
};

}  // namespace vtest
