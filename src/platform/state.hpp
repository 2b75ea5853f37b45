// Managed state: objects the application owns for its whole run, looked up by
// their type (the Discord presence state is the host's only one).
#pragma once

#include <memory>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace velmora {

class ManagedState {
 public:
  // Constructs a T in place. A second manage<T> replaces nothing and returns the first.
  template <class T, class... Args>
  T& manage(Args&&... args) {
    auto [it, inserted] = items_.try_emplace(std::type_index(typeid(T)));
    if (inserted) it->second = std::make_shared<T>(std::forward<Args>(args)...);
    return *static_cast<T*>(it->second.get());
  }

  template <class T>
  T* try_get() const {
    auto it = items_.find(std::type_index(typeid(T)));
    return it == items_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> items_;
};

}  // namespace velmora
