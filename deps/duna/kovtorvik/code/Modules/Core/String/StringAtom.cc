/*
 * Turns text into a pointer to its header in the process-wide table. Null and empty text become a
 * null header and never reach the table.
 */
#include "Core/String/StringAtom.h"

#include "Core/Assertion.h"
#include "Core/String/stringAtomTable.h"

namespace Torvik {

const char* StringAtom::emptyString = "";

void StringAtom::setupFromCString(const char* str) {
  if (!str || !str[0]) {
    this->data = nullptr;
    return;
  }
  stringAtomTable* table = stringAtomTable::singletonPtr();
  uint32_t hash = stringAtomTable::HashForString(str);
  const stringAtomBuffer::Header* head = table->Find(hash, str);
  // Another thread may intern the same text between Find and Add; Add searches again under its
  // lock and returns the existing header.
  if (!head) head = table->Add(hash, str);
  this->data = head;
}

void StringAtom::copy(const StringAtom& rhs) {
  if (rhs.data) torvik_assert(rhs.data->table == stringAtomTable::singletonPtr());
  this->data = rhs.data;
}

// The order follows header addresses, not the alphabet, and can differ between runs.
bool StringAtom::operator<(const StringAtom& rhs) const {
  if (this->data && rhs.data) torvik_assert(this->data->table == rhs.data->table);
  return this->data < rhs.data;
}

}  // namespace Torvik
