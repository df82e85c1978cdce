#pragma once
// Reads a fuzz input as a sequence of small steps: bytes and numbers taken from the front,
// zeros once it is spent, so that every input is a valid program of steps.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : m_p(data), m_end(data + size) {}

  bool empty() const { return m_p == m_end; }
  std::size_t left() const { return static_cast<std::size_t>(m_end - m_p); }

  std::uint8_t u8() { return m_p == m_end ? 0 : *m_p++; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
  std::uint32_t u32() { return u16() | (static_cast<std::uint32_t>(u16()) << 16); }

  // A chunk of at most max bytes, its length taken from one leading byte.
  std::vector<std::uint8_t> chunk(std::size_t max) {
    std::size_t n = std::min<std::size_t>({u8(), max, left()});
    return bytes(n);
  }
  // A chunk with a 16-bit length, for datagrams longer than 255 bytes.
  std::vector<std::uint8_t> longChunk(std::size_t max) {
    std::size_t n = std::min<std::size_t>({u16(), max, left()});
    return bytes(n);
  }
  std::vector<std::uint8_t> bytes(std::size_t n) {
    n = std::min(n, left());
    std::vector<std::uint8_t> v(m_p, m_p + n);
    m_p += n;
    return v;
  }
  std::string text(std::size_t max) {
    auto v = chunk(max);
    return std::string(v.begin(), v.end());
  }
  std::vector<std::uint8_t> rest() { return bytes(left()); }

 private:
  const std::uint8_t* m_p;
  const std::uint8_t* m_end;
};
