// The precompiled header's donor: compiled only to produce the header every target reuses.
