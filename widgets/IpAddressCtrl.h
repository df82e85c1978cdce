#pragma once
// An IPv4 address control: four number fields, each with its own range, read and set as one
// 32-bit value in host order (first octet in the most significant byte).
#include <QFrame>
#include <array>
#include <cstdint>

namespace ui {

class Edit;

class IpAddressCtrl : public QFrame {
  Q_OBJECT
 public:
  explicit IpAddressCtrl(QWidget* parent = nullptr);  // every field 0 to 255

  // Typing a number above a field's maximum leaves the maximum, below its minimum the minimum.
  // Values set by setAddress are shown as given.
  void setFieldRange(int field, int lo, int hi);
  void setRange(int lo, int hi);  // all four fields

  // Blank fields count as 0.
  std::uint32_t address() const;
  void setAddress(std::uint32_t hostOrder);
  int octet(int field) const;
  void clear();
  bool isBlank() const;  // all four fields empty

  void focusField(int field);
  Edit* fieldEdit(int field) const { return m_fields[field]; }

 signals:
  // The operator changed the text of a field (not sent for setAddress or clear).
  void fieldChanged(int field, int value);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onEdited(int field);
  void onFinished(int field);

  std::array<Edit*, 4> m_fields{};
  std::array<int, 4> m_lo{0, 0, 0, 0};
  std::array<int, 4> m_hi{255, 255, 255, 255};
};

}  // namespace ui
