CREATE TABLE gold.child (
    note text NOT NULL,
    own text
)
INHERITS (gold.parent_a, gold.parent_b);
ALTER TABLE ONLY gold.child ALTER COLUMN id SET STATISTICS 10;
ALTER TABLE ONLY gold.child ALTER COLUMN id SET (pg_attver=N);
ALTER TABLE ONLY gold.child ALTER COLUMN note SET (pg_attver=N);
ALTER TABLE ONLY gold.child ALTER COLUMN flag SET (pg_attver=N);
ALTER TABLE ONLY gold.child ALTER COLUMN extra SET (pg_attver=N);
ALTER TABLE ONLY gold.child ALTER COLUMN own SET (pg_attver=N);
ALTER TABLE ONLY gold.child ALTER COLUMN note SET DEFAULT 'a'::text;
ALTER TABLE ONLY gold.child ALTER COLUMN flag SET DEFAULT NULL;
ALTER TABLE ONLY gold.child ALTER COLUMN extra SET DEFAULT 8;
