CREATE TABLE gold.ident_nothing (
    a integer
);
ALTER TABLE ONLY gold.ident_nothing ALTER COLUMN a SET (pg_attver=N);

ALTER TABLE ONLY gold.ident_nothing REPLICA IDENTITY NOTHING;
