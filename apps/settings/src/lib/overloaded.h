#pragma once

// One visitor made of a lambda for each alternative of a variant:
// std::visit(lib::Overloaded{[](const A&) {...}, [](const B&) {...}}, v).

namespace settings::lib {

// False for every type, for the static_assert of a visitor's last branch:
// it fails to compile only once a variant gains an alternative not handled.
template <class>
inline constexpr bool kUnhandled = false;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace settings::lib
