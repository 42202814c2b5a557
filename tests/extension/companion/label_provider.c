/*
 * A trivial security-label provider for tests: "relgraft_test" accepts any
 * label. PostgreSQL 15 ships no provider that works without its own set-up.
 */
#include "postgres.h"

#include "commands/seclabel.h"
#include "fmgr.h"

void		_PG_init(void);

static void
accept_any_label(const ObjectAddress *object, const char *seclabel)
{
}

/* The runtime's error context is left unset here on purpose. */
void
_PG_init(void)
{
	register_label_provider("relgraft_test", accept_any_label);
}
