#pragma once

namespace velmora {

// Process attach: reads the user's number format; no other work.
void OnLibraryLoad() noexcept;
// Process detach: releases the texts, then the reader driver library.
void OnLibraryUnload(bool processTerminating) noexcept;

}  // namespace velmora
