CREATE TABLE gold.gen_parts (
    a integer,
    b integer GENERATED ALWAYS AS ((a * 2)) STORED
)
PARTITION BY LIST (a);
ALTER TABLE ONLY gold.gen_parts ALTER COLUMN a SET (pg_attver=N);
ALTER TABLE ONLY gold.gen_parts ALTER COLUMN b SET (pg_attver=N);
