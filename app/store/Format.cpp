// Written separately.
