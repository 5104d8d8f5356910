/*
 * Opens a shared library through SDL and looks up its functions by name, logging failures under
 * the owner's tag.
 */
#include "engine/library_loader.h"

#include <SDL2/SDL_error.h>
#include <SDL2/SDL_loadso.h>

#include "engine/log.h"

namespace engine {

LibraryLoader::LibraryLoader(const char* file, std::string label, std::string tag)
    : handle_(SDL_LoadObject(file)), label_(std::move(label)), tag_(std::move(tag)) {
    if (!handle_) log::error(tag_, "cannot load " + label_ + ": " + SDL_GetError());
}

void* LibraryLoader::lookup(const char* name) {
    void* fn = handle_ ? SDL_LoadFunction(handle_, name) : nullptr;
    if (!fn) {
        // Nothing sets this back to true, so one missing name keeps complete() false for good.
        complete_ = false;
        if (handle_) log::error(tag_, label_ + " has no " + name);
    }
    return fn;
}

}  // namespace engine
