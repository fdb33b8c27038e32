#pragma once

// Pasting into an edit or a memo: only text is pasted.

class QWidget;

namespace platform {

/// Guards a control that accepts a paste (a QLineEdit, a QPlainTextEdit) against a
/// paste that has no text to give: a middle click (the selection), Ctrl+V or
/// Shift+Insert (the clipboard), Ctrl+Shift+Insert (the selection). When nothing owns
/// the clipboard or the selection, when its owner offers no text or an empty one, the
/// gesture does nothing at all (the control's text, cursor and selection stay as they
/// are); with text, the control pastes it as it always does. Everything else (clicks,
/// selecting, typing, the context menu) goes to the control untouched.
void GuardPaste(QWidget* Control);

}  // namespace platform
