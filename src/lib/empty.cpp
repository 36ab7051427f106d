// Placeholder so a subsystem directory without sources still forms a library.
