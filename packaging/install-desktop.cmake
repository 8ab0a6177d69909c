# SPDX-License-Identifier: MIT
# Installs the desktop entry with the database folder of this installation in
# its Path key: the prefix is the one of the install step (cmake --install
# --prefix, or the package's /usr), not the one the build was configured with.
# Set before: VELTRANO_DESKTOP_IN (the template), VELTRANO_DESKTOP_STAGED (a
# file of the build tree) and VELTRANO_DATADIR (share, relative).
set(db_dir "${CMAKE_INSTALL_PREFIX}/${VELTRANO_DATADIR}/veltrano/db")
file(READ "${VELTRANO_DESKTOP_IN}" entry)
string(REPLACE "@VELTRANO_DB_DIR@" "${db_dir}" entry "${entry}")
file(WRITE "${VELTRANO_DESKTOP_STAGED}" "${entry}")
file(INSTALL "${VELTRANO_DESKTOP_STAGED}"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/${VELTRANO_DATADIR}/applications"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
