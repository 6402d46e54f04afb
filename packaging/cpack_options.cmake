# Read by cpack before it writes the archive. The entries' times come from
# SOURCE_DATE_EPOCH: given by the caller, or fixed at 1980-01-01 00:00 UTC,
# the earliest a zip entry holds, so that two builds give the same bytes. The
# entries' DOS times are local times: UTC, whatever the machine's zone.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} 315532800)
endif()
set(ENV{TZ} UTC)
