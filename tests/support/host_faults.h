// Scoped fault injection into the engine's host-file layer, plus a recorder of
// the host operations an engine call performs, in order.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/host/host_files.h"

namespace kestrine::test {

// Installs a hook for the lifetime of the object; the hook is removed even when
// an assertion ends the test early.
class ScopedHostFault {
public:
    explicit ScopedHostFault(HostFaultHook hook) { setHostFaultHook(std::move(hook)); }
    ~ScopedHostFault() { setHostFaultHook(nullptr); }
    ScopedHostFault(const ScopedHostFault&) = delete;
    ScopedHostFault& operator=(const ScopedHostFault&) = delete;
};

// Fails every `operation` whose host path ends with `suffix` (any path when empty).
inline HostFaultHook failOn(HostOperation operation, std::string suffix = {}) {
    return [operation, suffix](HostOperation op, const std::string& path) {
        return op == operation && path.size() >= suffix.size() &&
               path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
}

struct HostCall {
    HostOperation operation;
    std::string path;
};

// Records every host operation and lets all of them succeed.
inline HostFaultHook recordInto(std::vector<HostCall>& calls) {
    return [&calls](HostOperation op, const std::string& path) {
        calls.push_back({op, path});
        return false;
    };
}

} // namespace kestrine::test
