CREATE UNLOGGED TABLE gold.tuned (
    a integer,
    b text
)
WITH (fillfactor='70', autovacuum_enabled=off, toast.autovacuum_enabled=off, toast.vacuum_truncate='false');
ALTER TABLE ONLY gold.tuned ALTER COLUMN a SET (pg_attver=N);
ALTER TABLE ONLY gold.tuned ALTER COLUMN b SET (pg_attver=N);
