// libmox.so is assembled from the module archives linked whole; this unit only gives the
// shared library target a source of its own.
