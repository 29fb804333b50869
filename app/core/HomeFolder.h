#pragma once

// Where HOME is unset (or empty), as under some service managers, Qt takes
// the root folder for the home folder; shells take the password database's.
// Sets HOME from there; call before anything reads it.
void SetHomeWhenUnset();
