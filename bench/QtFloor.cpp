// The floor under a TFTP server that Qt's event loop wakes for every block, for bench/tftp: a
// lock-step read server whose handler does nothing but receive the ACK and send the next block,
// on a QSocketNotifier of a QApplication showing one small dialog. Beside tftpd-hpa's, its time
// per block is what the loop costs; the product's data socket lingers and polls for the next
// ACK instead, and goes under it.
//   qt_floor PORT FILE     (serves FILE, read at each request, under any name, until killed;
//                          prints "ready")
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QProgressBar>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qt_floor PORT FILE\n");
    return 2;
  }
  QApplication app(argc, argv);
  QDialog dlg;
  auto* layout = new QVBoxLayout(&dlg);
  layout->addWidget(new QProgressBar(&dlg));
  dlg.resize(420, 220);
  dlg.show();

  std::vector<char> data;
  const int listen = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
  if (::bind(listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 1;

  // One transfer at a time, like the product: an unconnected data socket, sendto the peer.
  int dataFd = -1;
  sockaddr_in peer{};
  unsigned block = 1;
  size_t offset = 0, len = 0;
  std::unique_ptr<QSocketNotifier> dataNotifier;
  auto sendBlock = [&] {
    unsigned char out[516] = {0, 3, static_cast<unsigned char>(block >> 8),
                              static_cast<unsigned char>(block)};
    len = offset < data.size() ? std::min<size_t>(512, data.size() - offset) : 0;
    std::memcpy(out + 4, data.data() + offset, len);
    ::sendto(dataFd, out, 4 + len, 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
  };
  QSocketNotifier requests(listen, QSocketNotifier::Read);
  QObject::connect(&requests, &QSocketNotifier::activated, [&] {
    unsigned char buf[600];
    socklen_t fl = sizeof peer;
    const ssize_t n =
        ::recvfrom(listen, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer), &fl);
    if (n < 2 || buf[1] != 1) return;
    std::ifstream in(argv[2], std::ios::binary);  // read anew: the benchmark swaps the file
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    dataNotifier.reset();
    if (dataFd >= 0) ::close(dataFd);
    dataFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    block = 1;
    offset = 0;
    sendBlock();
    dataNotifier = std::make_unique<QSocketNotifier>(dataFd, QSocketNotifier::Read);
    QObject::connect(dataNotifier.get(), &QSocketNotifier::activated, [&] {
      unsigned char ack[600];
      sockaddr_in from{};
      socklen_t fromLen = sizeof from;
      const ssize_t m =
          ::recvfrom(dataFd, ack, sizeof ack, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (m < 4 || ack[1] != 4 || (ack[2] << 8 | ack[3]) != static_cast<int>(block & 0xFFFF))
        return;
      if (len < 512) return;  // the last block is acknowledged
      offset += len;
      ++block;
      sendBlock();
    });
  });
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
