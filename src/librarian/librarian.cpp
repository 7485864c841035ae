/*
 * Registers a maker that gives a Library its own Librarian, and joins the librarian's worker
 * thread both on close and on destruction.
 */
#include "librarian/librarian.h"

#include "library/library.h"

Librarian::Librarian(Library &library)
    : m_library(library)
{
}

Librarian::~Librarian()
{
    joinLibrarianThread();
}

void Librarian::install()
{
    Library::setLibrarianMaker([](Library &library) { return std::make_unique<Librarian>(library); });
}

Librarian &Librarian::of(Library &library)
{
    return *static_cast<Librarian *>(library.librarian());
}

void Librarian::close()
{
    joinLibrarianThread();
}
