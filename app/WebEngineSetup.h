#pragma once

namespace quorvel {

// Call before the QApplication is created. Chromium refuses to start its
// sandbox for the root user (containers, CI); there it must run without it.
void PrepareWebEngine();

// Call once the QApplication exists, before the first page loads: with a
// dark system palette, pages see prefers-color-scheme: dark (the results
// page has colours for both).
void FollowSystemColourScheme();

}  // namespace quorvel
