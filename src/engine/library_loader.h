#pragma once
// A shared library opened at first use, so that it is not mapped at start, and its functions looked up by name.
// The library stays loaded for the process's life: the functions taken from it may be called until exit.
#include <string>
#include <type_traits>

namespace engine {

class LibraryLoader {
public:
    // `file`: the library's file name (its soname); `label`: how the log names it; `tag`: the log's tag.
    LibraryLoader(const char* file, std::string label, std::string tag);

    bool opened() const { return handle_ != nullptr; }
    // Every function asked for was found (and the library opened).
    bool complete() const { return opened() && complete_; }

    // Sets `fn` to the library's function `name`, or to null (logged) when it has none.
    template <typename Fn>
    void get(Fn*& fn, const char* name) {
        fn = reinterpret_cast<Fn*>(lookup(name));
    }

private:
    void* lookup(const char* name);

    void* handle_ = nullptr;
    std::string label_, tag_;
    bool complete_ = true;
};

}  // namespace engine
