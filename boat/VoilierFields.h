#pragma once

// The fields of Voilier, listed once. The log's columns and its reader, the run
// summary's check of finite values, bindings to other languages and the tests'
// field-by-field comparisons are all made from these lists: a field of the boat is
// named here and nowhere else.
//
// Three lists, by what writes the field:
//  - the state: every field that a simulation tick changes, in the order of the log;
//  - the target: the point the autopilot steers for, written by the display;
//  - the parameters: the physical constants, which nothing changes.
// Each list is an X-macro: KORVALEN_VOILIER_STATE_FIELDS(X) expands X(name) once per
// field, in order. Widths and types come from the declarations in Voilier.h.

#include <cstddef>
#include <string_view>

#include "boat/Voilier.h"

// clang-format off
#define KORVALEN_VOILIER_STATE_FIELDS(X) \
  X(x) X(y) X(theta) X(v) X(omega) X(deltav) X(deltag) X(phi) X(dphi) \
  X(V) X(cap) X(q) X(fg) X(fv) X(u1) X(u2) X(capd)
#define KORVALEN_VOILIER_TARGET_FIELDS(X) X(xd) X(yd)
#define KORVALEN_VOILIER_PARAMETER_FIELDS(X) \
  X(derive) X(Jz) X(rg) X(rv) X(alphag) X(alphav) X(alphaf) X(alphatheta) X(lm) \
  X(m) X(hv) X(alphaphi) X(Jx) X(hp) X(kphi)
// clang-format on

/// What writes a field (see above).
enum class VoilierFieldGroup { kState, kTarget, kParameter };

/// One field of the boat, for code that goes through the fields at run time.
struct VoilierField {
  const char* name;         ///< The member's name, as the log's header spells it
  std::size_t width;        ///< Bytes: 4 for single precision, 8 for double
  VoilierFieldGroup group;  ///< What writes it
  float Voilier::*single;   ///< The member, when single precision; else null
  double Voilier::*wide;    ///< The member, when double precision; else null

  /// The field's value, widened to double.
  double get(const Voilier& boat) const { return single ? double(boat.*single) : boat.*wide; }
  /// Stores a value, rounded once to the field's width.
  void set(Voilier& boat, double value) const {
    if (single)
      boat.*single = float(value);
    else
      boat.*wide = value;
  }
};

constexpr VoilierField makeVoilierField(const char* name, VoilierFieldGroup group, float Voilier::*member) {
  return {name, sizeof(float), group, member, nullptr};
}
constexpr VoilierField makeVoilierField(const char* name, VoilierFieldGroup group, double Voilier::*member) {
  return {name, sizeof(double), group, nullptr, member};
}

/// Every field: the state in the log's order, then the target, then the parameters.
// clang-format off
#define KORVALEN_STATE_ENTRY(f) makeVoilierField(#f, VoilierFieldGroup::kState, &Voilier::f),
#define KORVALEN_TARGET_ENTRY(f) makeVoilierField(#f, VoilierFieldGroup::kTarget, &Voilier::f),
#define KORVALEN_PARAMETER_ENTRY(f) makeVoilierField(#f, VoilierFieldGroup::kParameter, &Voilier::f),
inline constexpr VoilierField kVoilierFields[] = {
    KORVALEN_VOILIER_STATE_FIELDS(KORVALEN_STATE_ENTRY)
    KORVALEN_VOILIER_TARGET_FIELDS(KORVALEN_TARGET_ENTRY)
    KORVALEN_VOILIER_PARAMETER_FIELDS(KORVALEN_PARAMETER_ENTRY)
};
#undef KORVALEN_STATE_ENTRY
#undef KORVALEN_TARGET_ENTRY
#undef KORVALEN_PARAMETER_ENTRY

#define KORVALEN_COUNT_FIELD(f) +1
/// Fields in each list.
inline constexpr std::size_t kVoilierStateFieldCount = 0 KORVALEN_VOILIER_STATE_FIELDS(KORVALEN_COUNT_FIELD);
inline constexpr std::size_t kVoilierTargetFieldCount = 0 KORVALEN_VOILIER_TARGET_FIELDS(KORVALEN_COUNT_FIELD);
#undef KORVALEN_COUNT_FIELD
// clang-format on

/// The field of that name; null when the boat has none.
constexpr const VoilierField* findVoilierField(std::string_view name) {
  for (const VoilierField& field : kVoilierFields)
    if (name == field.name) return &field;
  return nullptr;
}

/// Calls visit(name, member) for each state field in order, with the member pointer of
/// its own type (float Voilier::* or double Voilier::*), so that code made from the
/// list costs what code written field by field costs.
template <class Visit>
constexpr void forEachVoilierStateField(Visit&& visit) {
#define KORVALEN_VISIT_FIELD(f) visit(#f, &Voilier::f);
  KORVALEN_VOILIER_STATE_FIELDS(KORVALEN_VISIT_FIELD)
#undef KORVALEN_VISIT_FIELD
}

/// The same for the target fields.
template <class Visit>
constexpr void forEachVoilierTargetField(Visit&& visit) {
#define KORVALEN_VISIT_FIELD(f) visit(#f, &Voilier::f);
  KORVALEN_VOILIER_TARGET_FIELDS(KORVALEN_VISIT_FIELD)
#undef KORVALEN_VISIT_FIELD
}
