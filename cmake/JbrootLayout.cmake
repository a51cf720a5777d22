# Where things go inside an installed jailbreak root (cmake --install build --prefix DIR).
set(JB_BINDIR usr/bin)
set(JB_LIBDIR usr/lib)
set(JB_PREFS_DIR var/mobile/Library/Preferences)
set(JB_BUNDLE_DIR Library/PreferenceBundles/VantrellPrefs.bundle)
set(JB_LOADER_DIR Library/PreferenceLoader/Preferences)

# Programs in usr/bin find libroot.so (and other private libraries) in usr/lib.
set(JB_PROGRAM_RPATH "$ORIGIN/../lib")
# The pane bundle sits three levels below the root.
set(JB_BUNDLE_RPATH "$ORIGIN/../../../usr/lib")
