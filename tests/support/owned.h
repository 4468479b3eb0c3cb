#pragma once

// Records that a test allocates through a module's allocate/unload pair, released when the
// owner goes out of scope: a test that stops early on a failed assertion releases them too.
//
//   fixture::owned<model, model_unload> m(raw);
//   m->name, m.get()

#include <memory>

namespace fixture {

template <auto Release> struct releaser {
    template <typename T> void operator()(T* p) const { Release(p); }
};

template <typename T, auto Release> using owned = std::unique_ptr<T, releaser<Release>>;

} // namespace fixture
