// Small RAII handles for GLib memory and GObject references, so that business
// code never calls g_free or g_object_unref by hand.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace velmora::glib {

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
// Owns a g_malloc'ed block (gchar* texts, mostly).
template <class T>
using unique_gfree = std::unique_ptr<T, GFreeDeleter>;
using unique_gchar = unique_gfree<gchar>;

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using unique_error = std::unique_ptr<GError, GErrorDeleter>;

// A ref-counted GObject pointer. `adopt` takes over a reference the caller
// owns (transfer full); `ref` adds one to a borrowed pointer (transfer none).
template <class T>
class object_ptr {
 public:
  object_ptr() = default;
  static object_ptr adopt(T* raw) { return object_ptr(raw); }
  static object_ptr ref(T* raw) {
    if (raw) g_object_ref(raw);
    return object_ptr(raw);
  }
  object_ptr(const object_ptr& o) : p_(o.p_) {
    if (p_) g_object_ref(p_);
  }
  object_ptr(object_ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  object_ptr& operator=(object_ptr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~object_ptr() {
    if (p_) g_object_unref(p_);
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T* release() { return std::exchange(p_, nullptr); }

 private:
  explicit object_ptr(T* raw) : p_(raw) {}
  T* p_ = nullptr;
};

// GBytes, GVariant and friends have their own ref functions.
template <class T, T* (*Ref)(T*), void (*Unref)(T*)>
class boxed_ptr {
 public:
  boxed_ptr() = default;
  static boxed_ptr adopt(T* raw) { return boxed_ptr(raw); }
  static boxed_ptr ref(T* raw) { return boxed_ptr(raw ? Ref(raw) : nullptr); }
  boxed_ptr(const boxed_ptr& o) : p_(o.p_ ? Ref(o.p_) : nullptr) {}
  boxed_ptr(boxed_ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  boxed_ptr& operator=(boxed_ptr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~boxed_ptr() {
    if (p_) Unref(p_);
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T* release() { return std::exchange(p_, nullptr); }

 private:
  explicit boxed_ptr(T* raw) : p_(raw) {}
  T* p_ = nullptr;
};

using bytes_ptr = boxed_ptr<GBytes, g_bytes_ref, g_bytes_unref>;
using variant_ptr = boxed_ptr<GVariant, g_variant_ref, g_variant_unref>;

}  // namespace velmora::glib
