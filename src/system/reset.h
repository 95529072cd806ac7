// Puts every state record back to its start-up value (the editor's own
// start-up and the tests use it).
#pragma once

void ResetEditorState();
